// The "search" command: the state made once, the tempering loop with its exchanges, hops and
// progress lines, the polish of the best vector, and the result in curpar.
#include "search/search.hpp"

#include <algorithm>
#include <memory>

#include "core/errout.hpp"
#include "core/record.hpp"
#include "search/search_report.hpp"
#include "search/vector.hpp"

namespace dez {

void cmd_search(run& r, const char*, const char* args) {
    const search_settings s = parse_search(args);
    if (r.npar < 1) errout("search: there are no parameters to search (give \"params\" first)");
    const long polish = static_cast<long>(double(s.polish) * s.evaluations);

    // The state of the search (some 60 kB), made once before its loop.
    const auto state = std::make_unique<search_state>(r, s);
    search_state& pt = *state;
    find_groups(r, pt.g);
    set_ladder(pt);
    report_start(pt, polish);

    dcopy(r, r.curpar, pt.best);
    evaluate(r, pt.best);
    pt.used = 1;
    for (int j = 0; j < s.replicas; ++j) dcopy(r, pt.best, pt.rep[j].x);

    // Tempering until only the polish and the final evaluation are left.
    const long tempering_end = s.evaluations - 1 - polish;
    const long every = s.lines > 0 ? std::max(1L, tempering_end / s.lines) : 0;
    long next_line = every;
    long round = 0;
    record_tempering(r, "search", s.evaluations, s.replicas, s.tmin, s.tmax, polish, s.tpolish,
                     every > 0 ? tempering_end / every + 1 : 0);
    long next_hop = s.hop > 0 ? s.hop : tempering_end;
    long nhop = 0;
    while (pt.used < tempering_end) {
        for (int j = 0; j < s.replicas && pt.used < tempering_end; ++j)
            pt.step(pt.rep[j], pt.rep[j].t);
        ++round;
        if (round % s.exchange == 0) pt.exchange((round / s.exchange) % 2 == 1);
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

    // The polish: the best vector, alone, at a low temperature, with the coldest widths.
    const float before = pt.best[SSLOT];
    if (polish > 0) {
        replica& k = pt.rep[0];
        dcopy(r, pt.best, k.x);
        pt.moves = &pt.quiet;
        while (pt.used < s.evaluations - 1) pt.step(k, s.tpolish);
    }
    report_polish(pt, polish, before);
    record_tempering_end(r, pt.best[SSLOT]);

    dcopy(r, pt.best, r.curpar);
    evaluate(r, r.curpar);
    report_best(pt);
}

}  // namespace dez
