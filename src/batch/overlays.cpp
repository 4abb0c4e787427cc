#include "batch/overlays.hpp"

#include <algorithm>
#include <cmath>

#include "plot/structure.hpp"

namespace dez {

std::vector<group_picture> group_overlays(const std::vector<run_record>& recs, const grouping& g,
                                          std::string_view title) {
    std::vector<group_picture> out;
    const int best = best_run(recs);
    if (best < 0) return out;
    const run_record& ref = recs[static_cast<std::size_t>(best)];
    if (ref.sol.nats == 0 || ref.group.nsym == 0) return out;
    // The best groups only, as the page shows the pictures of the best runs only.
    for (int grp = 1; grp <= std::min(g.ngroups, max_overlays); ++grp) {
        // The group's best run: its lowest S, the lower number on a tie.
        int lead = -1;
        for (std::size_t i = 0; i < recs.size() && i < g.group.size(); ++i)
            if (g.group[i] == grp && recs[i].status == status_done && !std::isnan(recs[i].s) &&
                (lead < 0 || recs[i].s < recs[static_cast<std::size_t>(lead)].s))
                lead = static_cast<int>(i);
        if (lead < 0) continue;
        const run_record& r = recs[static_cast<std::size_t>(lead)];
        if (r.sol.nats == 0) continue;
        const solution_match m = match_solutions(ref.group, r.sol, ref.sol);
        group_picture p;
        p.group = grp - 1;
        p.run = run_folder(r.index);
        p.file = "group-" + std::to_string(grp) + ".svg";
        p.rms = m.rms;
        p.svg = overlay_svg(ref.group, ref.sol, m.moved, m.rms, run_folder(ref.index) + " (best)",
                            p.run + " (best of group " + std::to_string(grp) + ")",
                            std::string(title) + ", group " + std::to_string(grp));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace dez
