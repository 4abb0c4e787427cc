// The ladder of the search: the replicas' temperatures, the Metropolis trial of one replica
// with the adaptation of its widths, and the exchanges between neighbours.
#include "search/ladder.hpp"

#include <cmath>
#include <utility>

#include "search/anneal.hpp"
#include "search/moves.hpp"
#include "search/vector.hpp"

namespace dez {

search_state::search_state(run& run_, const search_settings& set)
    : r(run_), s(set), moves(&set), quiet(set) {
    quiet.redraw = 0;
}

void search_state::eval(parvec& v) {
    evaluate(r, v);
    ++used;
    if (v[SSLOT] < best[SSLOT]) dcopy(r, v, best);
}

void search_state::step(replica& k, float t) {
    int group = 0;
    const trial_kind kind = propose(r, g, *moves, k.width, k.x, trial, group);
    eval(trial);
    const float ds = trial[SSLOT] - k.x[SSLOT];
    bool ok = ds <= 0;
    if (!ok) ok = std::exp(double(-ds) / t) > uniform(r);
    if (ok) dcopy(r, trial, k.x);
    if (kind == trial_kind::redraw) return;
    for (int i = g.first[group]; i < g.first[group + 1]; ++i) {
        const int p = g.members[i];
        ++k.tried[p];
        k.accepted[p] += ok;
        if (k.tried[p] < adapt_every) continue;
        const float rate = float(k.accepted[p]) / float(k.tried[p]);
        if (rate > accept_high && k.width[p] < width_most) k.width[p] = k.width[p] * 1.5f;
        if (rate < accept_low && k.width[p] > width_least) k.width[p] = k.width[p] / 1.5f;
        k.tried[p] = k.accepted[p] = 0;
    }
}

void search_state::exchange(bool odd) {
    for (int j = odd ? 1 : 0; j + 1 < s.replicas; j += 2) {
        replica& a = rep[j];
        replica& b = rep[j + 1];
        const double d = (1.0 / a.t - 1.0 / b.t) * (double(a.x[SSLOT]) - double(b.x[SSLOT]));
        ++exchanges;
        if (d >= 0 || std::exp(d) > uniform(r)) {
            std::swap(a.x, b.x);
            ++swapped;
        }
    }
}

void set_ladder(search_state& pt) {
    const search_settings& s = pt.s;
    for (int j = 0; j < s.replicas; ++j) {
        replica& k = pt.rep[j];
        const double f = s.replicas == 1 ? 0.0 : double(j) / (s.replicas - 1);
        k.t = static_cast<float>(s.tmin * std::pow(double(s.tmax) / s.tmin, f));
        for (int p = 0; p < NPAR; ++p) {
            k.width[p] = width_start;
            k.tried[p] = k.accepted[p] = 0;
        }
    }
}

}  // namespace dez
