// The "search" command: the state made once, the tempering loop with its exchanges, hops and
// progress lines, the polish of the best vector, and the result in curpar.
#include "search/search.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/errout.hpp"
#include "core/record.hpp"
#include "search/calibration.hpp"
#include "search/search_report.hpp"
#include "search/settle.hpp"
#include "search/vector.hpp"

namespace dez {

void cmd_search(run& r, const char*, const char* args) {
    const search_settings s = parse_search(args);
    if (r.npar < 1) errout("search: there are no parameters to search (give \"params\" first)");
    const long polish = static_cast<long>(double(s.polish) * s.evaluations);

    // The state of the search (some 360 kB with the packing term's copies and the kept atoms),
    // made once before its loop.
    const auto state = std::make_unique<search_state>(r, s);
    search_state& pt = *state;
    find_groups(r, pt.g);
    pt.keep_built = pt.g.ntors > 0 && s.root > 0;
    parvec start = r.curpar;
    pt.best[SSLOT] = std::numeric_limits<float>::infinity();
    pt.eval(start);

    // The ladder: fixed when both ends are given, else set by a calibration and adapting.
    calibration cal;
    const bool fixed = s.tmin > 0 && s.tmax > 0;
    if (fixed) {
        cal.tmin = s.tmin;
        cal.tmax = s.tmax;
    } else {
        calibrate(pt, start, calibration_length(s), cal);
        pt.adapt = true;
    }
    set_ladder(pt, cal.tmin, cal.tmax);
    report_start(pt, polish, fixed ? nullptr : &cal);
    for (int j = 0; j < s.replicas; ++j) dcopy(r, start, pt.rep[j].x);
    const long settle_len = s.settlelen > 0 ? s.settlelen : settle_per_parameter * r.npar;

    // Tempering until only the polish and the final evaluation are left.
    const long tempering_end = s.evaluations - 1 - polish;
    const long every = s.lines > 0 ? std::max(1L, tempering_end / s.lines) : 0;
    long next_line = every;
    long round = 0;
    record_tempering(r, "search", s.evaluations, s.replicas, cal.tmin, cal.tmax, polish, s.tpolish,
                     every > 0 ? tempering_end / every + 1 : 0);
    long next_hop = s.hop > 0 ? s.hop : tempering_end;
    long nhop = 0;
    long next_settle = s.settle > 0 ? s.settle : tempering_end;
    while (pt.used < tempering_end) {
        // At the end of the budget, only as many replicas draw as evaluations are left.
        pt.round(static_cast<int>(std::min<long>(s.replicas, tempering_end - pt.used)));
        ++round;
        if (round % s.exchange == 0) {
            pt.exchange((round / s.exchange) % 2 == 1);
            adapt_ladder(pt);
        }
        // The coldest replica's vector settled into its basin's minimum: the best vector is
        // then the lowest minimum of the basins seen, not the lowest point of a chain. The
        // replica keeps its own vector, so the chains go on as they were.
        if (pt.used >= next_settle && pt.used < tempering_end) {
            dcopy(r, pt.rep[0].x, pt.settled);
            settle(pt, pt.settled, std::min(settle_len, tempering_end - pt.used));
            ++pt.settles;
            next_settle = pt.used + s.settle;
        }
        if (pt.used >= next_hop && pt.used < tempering_end) {
            hop(pt, nhop++, tempering_end);
            next_hop = pt.used + s.hop;
        }
        if (every > 0 && pt.used >= next_line) {
            report_progress(pt);
            while (next_line <= pt.used) next_line += every;
        }
    }
    report_tempering_end(pt);

    // The polish: the best vector, alone, at a low temperature, with the coldest widths; then
    // settled. Evaluations the settling leaves go to the polish again.
    const float before = pt.best_pure;
    const long reserve = std::min(polish, 2 * settle_len);
    replica& k = pt.rep[0];
    pt.moves = &pt.quiet;
    if (polish > 0) {
        dcopy(r, pt.best, k.x);
        while (pt.used < s.evaluations - 1 - reserve) pt.step(k, s.tpolish);
        dcopy(r, pt.best, pt.settled);
        settle(pt, pt.settled, s.evaluations - 1 - pt.used);
        dcopy(r, pt.best, k.x);
        while (pt.used < s.evaluations - 1) pt.step(k, s.tpolish);
    }
    report_polish(pt, polish, before);
    record_tempering_end(r, pt.best_pure);

    dcopy(r, pt.best, r.curpar);
    evaluate(r, r.curpar);
    report_contact(pt);
    report_best(pt);
}

}  // namespace dez
