/*
 * Scores parameter vectors singly or in batches of up to NTRIALS, keeping each S in its own vector
 * at SSLOT. Both ways build the structure in r with putatoms before scoring. A batch is staged
 * slot by slot, then rfactor_trials gives all its S values together.
 */
#include "search/vector.hpp"

#include <csignal>
#include <cstdio>

#include "builder/structure.hpp"
#include "calc/rfactor.hpp"
#include "calc/rfactor_fast.hpp"
#include "core/errout.hpp"

namespace dez {

// S goes along with the parameters, so the copy needs no new evaluation.
void dcopy(const run& r, const parvec& from, parvec& to) {
    for (int i = 0; i < r.npar; ++i) to[i] = from[i];
    to[SSLOT] = from[SSLOT];
}

void printpars(run& r, const parvec& v) {
    std::fprintf(r.out, "Parameters: ");
    for (int i = 0; i < r.npar; ++i) std::fprintf(r.out, "%.4f ", v[i]);
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "S=%.3f \n", v[SSLOT]);
}

namespace {

// What comes before every evaluation.
void before_evaluation(run& r) {
    // A stop asked for during the evaluation before this one ends the run here, once the
    // search has taken that evaluation into account.
    check_stop(r);
    // A budget of 2 lets two evaluations pass and throws at the third, leaving -1, which means no
    // limit.
    if (r.hooks.budget >= 0 && r.hooks.budget-- == 0) throw budget_used_up{};
    if (r.hooks.raise_at >= 0 && r.hooks.raise_at-- == 0) std::raise(r.hooks.raise_signal);
    r.evaluations.store(r.evaluations.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
}

// S of the n trials staged, into their vectors.
void finish_trials(run& r, parvec* const* v, int n) {
    if (n == 0) return;
    float S[NTRIALS];
    rfactor_trials(r, n, S);
    for (int j = 0; j < n; ++j) (*v[j])[SSLOT] = S[j];
}

}  // namespace

void stage_trial_of(run& r, const parvec& v, int slot) {
    before_evaluation(r);
    putatoms(r, v);
    stage_trial(r, slot);
}

// v[j] must be the vector staged in slot j, for j from 0 to n - 1.
void staged_results(run& r, parvec* const* v, int n) { finish_trials(r, v, n); }

void evaluate(run& r, parvec& v) {
    before_evaluation(r);
    score(r, v);
}

void evaluate_trials(run& r, parvec* const* v, int n, int* done) {
    for (int from = 0; from < n; from += NTRIALS) {
        const int k = n - from < NTRIALS ? n - from : NTRIALS;
        int staged = 0;
        try {
            for (; staged < k; ++staged) stage_trial_of(r, *v[from + staged], staged);
        } catch (...) {
            // Vectors staged before the throw still get their S: if the third of the first batch
            // throws, two are scored and done is 2.
            finish_trials(r, v + from, staged);
            if (done != nullptr) *done = from + staged;
            throw;
        }
        finish_trials(r, v + from, k);
    }
    if (done != nullptr) *done = n;
}

// Bypasses before_evaluation, so it neither counts nor uses up budget.
void score(run& r, parvec& v) {
    putatoms(r, v);
    v[SSLOT] = rfactor(r);
}

}  // namespace dez
