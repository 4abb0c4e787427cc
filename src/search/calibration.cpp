// The calibration: random vectors for the scale of S, a trial move of each for the scale of its
// changes, and the ends of the ladder from them.
#include "search/calibration.hpp"

#include <algorithm>
#include <cmath>

#include "search/moves.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

float median(float* v, int n) {
    if (n <= 0) return 0;
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

}  // namespace

long calibration_length(const search_settings& s) {
    long n = s.calibrate > 0 ? s.calibrate : std::clamp(s.evaluations / 100, 64L, long(NCALIBRATE));
    n = std::min({n, long(NCALIBRATE), s.evaluations / 10});
    return std::max(n, 0L);
}

void ladder_from(const search_settings& s, calibration& c) {
    // With no change seen (a flat start), the scale of S itself.
    float scale = c.change > 0 ? c.change : c.s_median / 10;
    if (!(scale > 0) || !std::isfinite(scale)) scale = 0.05f;
    c.tmax = s.tmax > 0 ? s.tmax : hot_per_change * scale;
    c.tmin = s.tmin > 0 ? s.tmin : c.tmax / ladder_span;
    if (s.tmin > 0 && s.tmax == 0) c.tmax = std::max(c.tmax, s.tmin);
}

void calibrate(search_state& pt, const parvec& x0, long n, calibration& c) {
    run& r = pt.r;
    c = calibration{};
    c.s_start = x0[SSLOT];
    float values[NCALIBRATE], changes[NCALIBRATE];
    const int ntrials = static_cast<int>(n / 2), nrandom = static_cast<int>(n) - ntrials;
    float width[NPAR];
    for (float& w : width) w = width_start;
    parvec& v = pt.trial;
    parvec& t = pt.hopbest;
    // Each random vector, then (but for the last of an odd count) a trial move of it: the
    // changes are those of vectors spread over the whole range, not of one start, whose S may
    // lie anywhere from the lowest to the highest of them.
    for (int k = 0; k < nrandom; ++k) {
        dcopy(r, x0, v);
        for (int p = 0; p < r.npar; ++p)
            v[p] = into_range(r, p, r.d_range[p] + double(range_width(r, p)) * uniform(r));
        pt.eval(v);
        values[k] = v[SSLOT];
        if (k >= ntrials) continue;
        int group = 0;
        propose(r, pt.g, pt.s, width, v, t, group);
        pt.eval(t);
        changes[k] = std::fabs(t[SSLOT] - v[SSLOT]);
    }
    c.nrandom = nrandom;
    if (nrandom > 0) {
        c.s_least = *std::min_element(values, values + nrandom);
        c.s_median = median(values, nrandom);
    }
    c.ntrials = ntrials;
    c.change = median(changes, ntrials);
    ladder_from(pt.s, c);
}

}  // namespace dez
