// The ladder of the search: the replicas' temperatures, the Metropolis trial of one replica
// with the adaptation of its widths, and the exchanges between neighbours.
#include "search/ladder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "calc/rfactor_fast.hpp"
#include "search/anneal.hpp"
#include "search/moves.hpp"
#include "search/vector.hpp"

namespace dez {

// moves points at the caller's settings, so set must outlive this object. quiet is a copy with
// redraws turned off, which hop puts in place of moves while it relaxes a vector.
search_state::search_state(run& run_, const search_settings& set)
    : r(run_), s(set), moves(&set), quiet(set) {
    quiet.redraw = 0;
    take_group(r, cell_group);
    const int c = r.hooks.trial_chunk;
    chunk = c > 0 && c < NTRIALS ? c : NTRIALS;
    for (int j = 0; j < NREPLICA; ++j) {
        batch[j] = &trials[j];
        // Replicas start with the first NREPLICA slots of the pool and trials with the next; judge
        // then swaps pointers instead of copying atoms.
        rep[j].atoms = &atoms_pool[j];
        trial_atoms[j] = &atoms_pool[NREPLICA + j];
    }
}

void search_state::eval(parvec& v) {
    evaluate(r, v);
    tally(v);
}

void search_state::tally(parvec& v) {
    ++used;
    const float pure = v[SSLOT];
    if (s.bump > 0) {
        // take_solution is given only the run, so v must be the vector evaluated last. The penalty
        // goes into v[SSLOT] itself: acceptance, exchanges and best all compare the penalised
        // value, while best_pure keeps S without it.
        take_solution(r, sites);
        v[SSLOT] = static_cast<float>(
            double(pure) +
            double(s.bump) * packing_penalty(cell_group, sites, impossible_fraction, packing));
    }
    if (v[SSLOT] < best[SSLOT]) {
        dcopy(r, v, best);
        best_pure = pure;
    }
}

void search_state::step(replica& k, float t) {
    draw(k, 0);
    eval(trials[0]);
    if (keep_built) keep_atoms(r, trials[0], *trial_atoms[0]);
    judge(k, t, 0);
}

void search_state::draw(replica& k, int j) {
    redrawn[j] =
        propose(r, g, *moves, k.width, k.x, trials[j], moved[j], k.atoms) == trial_kind::redraw;
}

void search_state::judge(replica& k, float t, int j) {
    const parvec& v = trials[j];
    const float ds = v[SSLOT] - k.x[SSLOT];
    bool ok = ds <= 0;
    // A rise of 2 at t = 1 is accepted with probability exp(-2), about 0.14. A NaN fails both
    // tests, so the trial is rejected.
    if (!ok) ok = std::exp(double(-ds) / t) > uniform(r);
    if (ok) {
        dcopy(r, v, k.x);
        if (keep_built && k.atoms != nullptr) std::swap(k.atoms, trial_atoms[j]);
    }
    // A redraw does not depend on the step widths, so it is left out of their adaptation; those of
    // the hottest replica are counted for adapt_ladder.
    if (redrawn[j]) {
        if (&k == &rep[s.replicas - 1]) {
            ++hot_redraws;
            hot_taken += ok;
        }
        return;
    }
    const int group = moved[j];
    for (int i = g.first[group]; i < g.first[group + 1]; ++i) {
        const int p = g.members[i];
        ++k.tried[p];
        k.accepted[p] += ok;
        if (k.tried[p] < adapt_every) continue;
        const float rate = float(k.accepted[p]) / float(k.tried[p]);
        // The limit is tested before the change, so a width just under width_most can end up to
        // 1.5 times above it.
        if (rate > accept_high && k.width[p] < width_most) k.width[p] = k.width[p] * 1.5f;
        if (rate < accept_low && k.width[p] > width_least) k.width[p] = k.width[p] / 1.5f;
        k.tried[p] = k.accepted[p] = 0;
    }
}

void search_state::round(int n) {
    // Each trial is built as soon as it is drawn: a root-side turn has just built its
    // replica's vector, and the trial's build starts from that state.
    if (s.bump > 0) {
        for (int j = 0; j < n; ++j) {
            draw(rep[j], j);
            eval(trials[j]);
            if (keep_built) keep_atoms(r, trials[j], *trial_atoms[j]);
        }
    } else {
        for (int from = 0; from < n; from += chunk) {
            const int m = std::min(chunk, n - from);
            for (int j = from; j < from + m; ++j) {
                draw(rep[j], j);
                stage_trial_of(r, trials[j], j - from);
                if (keep_built) keep_atoms(r, trials[j], *trial_atoms[j]);
            }
            staged_results(r, batch + from, m);
            for (int j = from; j < from + m; ++j) tally(trials[j]);
        }
    }
    // Judging waits until all n trials are evaluated, so the order of proposal and acceptance
    // draws does not depend on the chunk size.
    for (int j = 0; j < n; ++j) judge(rep[j], rep[j].t, j);
}

void search_state::exchange(bool odd) {
    for (int j = odd ? 1 : 0; j + 1 < s.replicas; j += 2) {
        replica& a = rep[j];
        replica& b = rep[j + 1];
        // Temperatures 1 and 2 with S of 10 and 12 give d = 0.5 * -2 = -1, a swap with probability
        // 0.37. When the colder replica has the higher S, d is positive and no draw is made.
        const double d = (1.0 / a.t - 1.0 / b.t) * (double(a.x[SSLOT]) - double(b.x[SSLOT]));
        ++exchanges;
        ++pair_tried[j];
        ++pair_tried_all[j];
        if (d >= 0 || std::exp(d) > uniform(r)) {
            // Temperature, widths and their counters stay with the position on the ladder; only
            // the vector and its atoms move.
            std::swap(a.x, b.x);
            std::swap(a.atoms, b.atoms);
            ++swapped;
            ++pair_swapped[j];
            ++pair_swapped_all[j];
        }
    }
}

void set_ladder(search_state& pt, float tmin, float tmax) {
    const search_settings& s = pt.s;
    for (int j = 0; j < s.replicas; ++j) {
        replica& k = pt.rep[j];
        const double f = s.replicas == 1 ? 0.0 : double(j) / (s.replicas - 1);
        // Equal ratios between neighbours: 1 to 16 over 5 replicas gives 1, 2, 4, 8, 16. Both ends
        // must be above 0.
        k.t = static_cast<float>(tmin * std::pow(double(tmax) / tmin, f));
        pt.t_start[j] = k.t;
        for (int p = 0; p < NPAR; ++p) {
            k.width[p] = width_start;
            k.tried[p] = k.accepted[p] = 0;
        }
    }
}

bool adapt_ladder(search_state& pt) {
    const int n = pt.s.replicas;
    if (!pt.adapt || n < 2) return false;
    for (int j = 0; j + 1 < n; ++j)
        if (pt.pair_tried[j] < ladder_window) return false;
    double share[NREPLICA], mean = 0;
    for (int j = 0; j + 1 < n; ++j) {
        share[j] = double(pt.pair_swapped[j]) / double(pt.pair_tried[j]);
        mean += share[j] / (n - 1);
    }
    double gap[NREPLICA], span = 0, sum = 0;
    for (int j = 0; j + 1 < n; ++j) {
        const double g = std::log(double(pt.rep[j + 1].t) / pt.rep[j].t);
        span += g;
        // Pairs that swap more than the mean move apart and the others closer. Temperatures 1, 2,
        // 4 with shares 0.6 and 0.2 become about 1, 2.29, 4, the span being restored below. The
        // floor lets a gap of 0 open again, which a factor alone could not do.
        gap[j] = std::max(g, 1e-3) * std::exp(share[j] - mean);
        sum += gap[j];
    }
    // The whole ladder warms when the hottest replica takes too few redraws, within its reach.
    double scale = 1;
    // With too few redraws the counts carry over to the next call. Warming raises the coldest
    // temperature by 10 %, and the others follow because they are rebuilt from it.
    if (pt.hot_redraws >= ladder_window) {
        const double taken = double(pt.hot_taken) / double(pt.hot_redraws);
        if (taken < hot_low) scale = 1.1;
        pt.hot_redraws = pt.hot_taken = 0;
    }
    const double t0 = double(pt.rep[0].t) * scale;
    const double lo = double(pt.t_start[0]) / ladder_reach,
                 hi = double(pt.t_start[0]) * ladder_reach;
    double t = std::clamp(t0, lo, hi);
    pt.rep[0].t = static_cast<float>(t);
    for (int j = 0; j + 1 < n; ++j) {
        // A ladder with equal ends has span 0 and stays flat.
        t *= std::exp(span > 0 && sum > 0 ? gap[j] * span / sum : 0);
        pt.rep[j + 1].t = static_cast<float>(t);
    }
    // Swaps counted at the old temperatures say nothing about the new gaps, so each pair starts a
    // fresh window.
    for (int j = 0; j + 1 < n; ++j) pt.pair_tried[j] = pt.pair_swapped[j] = 0;
    ++pt.ladder_changes;
    return true;
}

}  // namespace dez
