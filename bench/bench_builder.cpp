// The structure builder inside a whole evaluation, on the problems users bring most: one
// molecule of 17 or 30 atoms with five torsions, three body rotations and a position taken from
// the vector (11 parameters), 150 reflections, two stored operators with the centrosymmetric
// flag on. Trial vectors come as the searches make them: one parameter redrawn from the current
// vector (algorithm 2), or every parameter moved (algorithm 1), with one trial in three
// accepted. Reports the builder's share of an evaluation and the speed against the builder that
// reads the statement text at every build, timed side by side in one process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "builder/structure.hpp"
#include "calc/rfactor.hpp"
#include "core/run.hpp"
#include "driver/commands.hpp"
#include "search/search.hpp"
#include "search/vector.hpp"

namespace {

using namespace dez::bench;

constexpr int npar = 11;

std::string setup_script(int natoms) {
    std::string s = "lattice 12.1 9.7 15.3 90 101.3 90\nlambda 1.5406\n"
                    "symt -2\nx y z\n-x y+1/2 -z+1/2\n";
    char line[200];
    std::snprintf(line, sizeof line, "molecule 0 %d\n", natoms);
    s += line;
    // A zigzag chain of carbons with a nitrogen every fifth and an oxygen every seventh atom.
    for (int n = 0; n < natoms; ++n) {
        const int Z = n % 7 == 6 ? 8 : n % 5 == 4 ? 7 : 6;
        std::snprintf(line, sizeof line, "%d A%d %.3f %.3f %.3f 1.0\n", Z, n + 1, 1.25 * n,
                      0.8 * (n % 2), 0.3 * (n % 3));
        s += line;
    }
    std::snprintf(line, sizeof line, "structure %d\ngetmol 0\n", natoms);
    s += line;
    // Five torsions along the chain, each turning every atom beyond its bond.
    for (int t = 0; t < 5; ++t) {
        const int b = 1 + (t + 1) * natoms / 7;
        std::snprintf(line, sizeof line, "rot_axis %d %d %d", b, b + 1, t + 1);
        s += line;
        for (int a = b + 2; a <= natoms; ++a) {
            std::snprintf(line, sizeof line, " %d", a);
            s += line;
        }
        s += "\n";
    }
    s += "rot_body_var z 6\nrot_body_var y 7\nrot_body_var z 8\nputmol 0 0 0 9 10 11\n"
         "endstructure\n";
    return s;
}

std::unique_ptr<dez::run> make_problem(int natoms) {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    draw g;
    r->nintens = 150;
    float sum = 0;
    for (int n = 0; n < r->nintens; ++n) {
        dez::reflection& x = r->intens[n];
        x.h = g.below(17) - 8;
        x.k = g.below(13) - 6;
        x.l = g.below(21) - 10;
        x.mult = 2 + 2 * g.below(4);
        x.twotheta = 5 + 40.0f * float(n) / float(r->nintens);
        x.iobs = g.uniform(0, 3000);
        sum = sum + x.iobs;
        for (float& o : x.overlap) o = g.uniform(0, 0.3f);
    }
    r->sumiobs = sum;
    std::string script = setup_script(natoms);
    r->in = fmemopen(script.data(), script.size(), "r");
    r->out = std::fopen("/dev/null", "w");
    dez::command_loop(*r);
    std::fclose(r->in);
    r->in = nullptr;
    r->npar = npar;
    for (int i = 0; i < npar; ++i)
        r->curpar[i] = i < 8 ? 40.0f * float(i) + 15 : 0.1f * float(i - 7);
    return r;
}

// The trial vectors of a search: a current vector, a trial made from it, one trial in three
// accepted.
struct moves {
    bool all;  // algorithm 1: every parameter moved; otherwise one redrawn (algorithm 2)
    draw g;
    dez::parvec cur, trial;
    explicit moves(bool every, const dez::parvec& start) : all(every), cur(start), trial(start) {}
    static float width(int i) { return i < 8 ? 360.0f : 1.0f; }
    const dez::parvec& next() {
        if (g.below(3) == 0) {
            cur = trial;
        } else {
            trial = cur;
        }
        if (all) {
            const float s = g.uniform(0, 1) * g.uniform(0, 1);
            for (int i = 0; i < npar; ++i)
                trial[i] = trial[i] + s * width(i) * g.uniform(-0.5f, 0.5f);
        } else {
            const int k = g.below(npar);
            trial[k] = g.uniform(0, width(k));
        }
        return trial;
    }
};

// Every timed call does the same scaffolding: the next trial vector of the moves is made and
// copied into the vector that is built or evaluated, as a search hands its trial to the
// evaluation. The calls that do only that (the moves alone, ns/moves, about 45 to 50 ns, a
// tenth of a build and more) are timed beside the others and taken off both the builder's time
// and the evaluation's: builder_share is the time of putatoms() over the time of evaluate(),
// with nothing of the benchmark in either, and ns/build the builder's own time.
void bm_builder(benchmark::State& st, int natoms, bool all) {
    // The builder that reads the text gets a run of its own: the read-once builder keeps its
    // last build in its run.
    auto once = make_problem(natoms);
    auto text = make_problem(natoms);
    moves m_once(all, once->curpar), m_text(all, text->curpar), m_alone(all, once->curpar);
    dez::parvec v_once = {}, v_text = {}, v_alone = {};
    const auto moves_once = [&] {
        v_alone = m_alone.next();
        benchmark::DoNotOptimize(v_alone);
    };
    const auto moves_text = moves_once;
    const auto build_once = [&] {
        v_once = m_once.next();
        dez::putatoms(*once, v_once);
    };
    const auto build_text = [&] {
        v_text = m_text.next();
        dez::putatoms_text(*text, v_text);
    };
    const auto eval_once = [&] {
        v_once = m_once.next();
        dez::evaluate(*once, v_once);
    };
    const auto eval_text = [&] {
        v_text = m_text.next();
        dez::putatoms_text(*text, v_text);
        v_text[dez::SSLOT] = dez::rfactor(*text);
    };
    const auto [g1, b_once] = best_alternating(moves_once, build_once);
    const auto [g2, e_once] = best_alternating(moves_once, eval_once);
    const auto [g3, b_text] = best_alternating(moves_text, build_text);
    const auto [g4, e_text] = best_alternating(moves_text, eval_text);
    const auto [e_text2, e_once2] = best_alternating(eval_text, eval_once);
    const auto [b_text2, b_once2] = best_alternating(build_text, build_once);
    const auto [g5, g6] = best_alternating(moves_once, moves_text);
    const double g = std::min({g1, g2, g3, g4, g5, g6});
    const loop_timer lt;
    for (auto _ : st) eval_once();
    counters(st, lt, double(once->nintens) * once->nats * once->nsym, 0);
    st.counters["builder_share"] = (b_once - g1) / (e_once - g2);
    st.counters["builder_share_text"] = (b_text - g3) / (e_text - g4);
    st.counters["x_text_eval"] = (e_text2 - g) / (e_once2 - g);
    st.counters["x_text_builder"] = (b_text2 - g) / (b_once2 - g);
    st.counters["us/eval"] = (e_once2 - g) * 1e6;
    st.counters["ns/build"] = (b_once2 - g) * 1e9;
    st.counters["ns/moves"] = g * 1e9;
    std::fclose(once->out);
    std::fclose(text->out);
}

// The read-once builder alone in the loop, on the same moves: its time per build with the
// moves in it (the ns/moves of builder/* is theirs), for profiling the builder.
void bm_builder_alone(benchmark::State& st, int natoms, bool all) {
    auto once = make_problem(natoms);
    moves m(all, once->curpar);
    dez::parvec v = {};
    for (auto _ : st) {
        v = m.next();
        dez::putatoms(*once, v);
    }
    std::fclose(once->out);
}

// Trial structures evaluated together on the 17-atom problem: K chains (the replicas of a
// search), each making its trials from its own current vector as `moves` does, one trial of
// each chain per round. The K trials of a round are evaluated one by one (evaluate()) or in one
// call (evaluate_trials()), timed side by side in alternating bursts: x_single is how many times
// faster the call is than the K single evaluations; evals/s counts the trials of the loop, which
// runs the call. The chains draw the same trials in both, so the builder does the same work.
void bm_trials(benchmark::State& st, bool all, int K) {
    auto one = make_problem(17);
    auto many = make_problem(17);
    std::vector<moves> m_one, m_many;
    for (int j = 0; j < K; ++j) {
        dez::parvec start = one->curpar;
        for (int i = 0; i < npar; ++i)
            start[i] = start[i] + 7.0f * float(j) * moves::width(i) / 360;
        m_one.emplace_back(all, start);
        m_one.back().g.s += uint64_t(j) * 7919;
        m_many.push_back(m_one.back());
    }
    std::vector<dez::parvec> v_one(K), v_many(K);
    std::vector<dez::parvec*> ptr;
    for (dez::parvec& t : v_many) ptr.push_back(&t);
    const auto single = [&] {
        for (int j = 0; j < K; ++j) {
            v_one[j] = m_one[j].next();
            dez::evaluate(*one, v_one[j]);
        }
    };
    const auto together = [&] {
        for (int j = 0; j < K; ++j) v_many[j] = m_many[j].next();
        dez::evaluate_trials(*many, ptr.data(), K);
    };
    const auto [single_s, together_s] = best_alternating(single, together);
    const loop_timer lt;
    for (auto _ : st) together();
    counters(st, lt, double(many->nintens) * many->nats * many->nsym * K, 0);
    st.counters["evals/s"] = double(st.iterations()) * K / lt.seconds();
    st.counters["allocs/eval"] = double(allocations - lt.allocs0) / (double(st.iterations()) * K);
    st.counters["x_single"] = single_s / together_s;
    st.counters["us/eval_single"] = single_s / K * 1e6;
    st.counters["us/eval_together"] = together_s / K * 1e6;
    std::fclose(one->out);
    std::fclose(many->out);
}

// The whole "search" command on the 17-atom problem, 20 000 evaluations from the same start
// each time, its trials evaluated at most `chunk` in one call (1: one by one). The run is the
// same for every chunk; evals/s counts every evaluation of the command.
void bm_search(benchmark::State& st, int chunk) {
    auto r = make_problem(17);
    const dez::parvec start = r->curpar;
    r->hooks.trial_chunk = chunk;
    constexpr long budget = 20000;
    const loop_timer lt;
    for (auto _ : st) {
        r->curpar = start;
        dez::cmd_search(*r, "search", "20000 lines=0");
    }
    const double evals = double(st.iterations()) * budget;
    st.counters["evals/s"] = evals / lt.seconds();
    st.counters["allocs/eval"] = double(allocations - lt.allocs0) / evals;
    std::fclose(r->out);
}

int register_all() {
    for (int natoms : {17, 30})
        for (bool all : {false, true}) {
            char name[64];
            std::snprintf(name, sizeof name, "builder/%d_atoms/%s", natoms,
                          all ? "all_parameters" : "one_parameter");
            benchmark::RegisterBenchmark(name, bm_builder, natoms, all);
            std::snprintf(name, sizeof name, "builder_alone/%d_atoms/%s", natoms,
                          all ? "all_parameters" : "one_parameter");
            benchmark::RegisterBenchmark(name, bm_builder_alone, natoms, all);
        }
    for (bool all : {false, true})
        for (int K : {1, 2, 4, 8, 16}) {
            char name[64];
            std::snprintf(name, sizeof name, "trials/17_atoms/%s/K%d",
                          all ? "all_parameters" : "one_parameter", K);
            benchmark::RegisterBenchmark(name, bm_trials, all, K);
        }
    for (int chunk : {1, 16}) {
        char name[64];
        std::snprintf(name, sizeof name, "search/17_atoms/chunk%d", chunk);
        benchmark::RegisterBenchmark(name, bm_search, chunk)->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = register_all();

}  // namespace
