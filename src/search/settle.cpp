// Settling a vector by a pattern search over its parameters with steps in units of their ranges.
#include "search/settle.hpp"

#include <algorithm>

#include "search/moves.hpp"
#include "search/vector.hpp"

namespace dez {

// x must come in with its own S already in SSLOT: the first comparison reads it, and x itself is
// not evaluated here.
long settle(search_state& pt, parvec& x, long limit) {
    run& r = pt.r;
    float step[NPAR];
    for (int p = 0; p < r.npar; ++p) step[p] = settle_start;
    parvec& probe = pt.probe;
    long spent = 0;
    bool moving = true;
    while (moving && spent < limit) {
        moving = false;
        for (int p = 0; p < r.npar && spent < limit; ++p) {
            // A step this small is not tried again, so the parameter stays settled even if others
            // move later.
            if (step[p] < settle_least) continue;
            moving = true;
            const double w = double(step[p]) * range_width(r, p);
            bool better = false;
            for (int sign = 1; sign >= -1 && !better && spent < limit; sign -= 2) {
                // Starting from x again makes the downward trial a step from x, not from the
                // failed upward one.
                dcopy(r, x, probe);
                probe[p] = into_range(r, p, double(x[p]) + sign * w);
                pt.eval(probe);
                ++spent;
                if (probe[SSLOT] < x[SSLOT]) {
                    dcopy(r, probe, x);
                    better = true;
                }
            }
            // A parameter that never improves goes from 0.02 to 0.00015625 in seven halvings, at
            // two evaluations each.
            step[p] = better ? std::min(step[p] * 1.5f, settle_most) : step[p] * 0.5f;
        }
    }
    return spent;
}

}  // namespace dez
