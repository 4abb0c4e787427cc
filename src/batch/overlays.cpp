/*
 * Draws one superposition picture for each of the leading structure groups, setting the group's
 * lowest-S run against the best run of the whole batch. The best run is expanded once as the fixed
 * reference, and its symmetry group serves every comparison. Each group's leader is then expanded
 * into one reused buffer, matched onto the reference, and the moved atoms and their RMS go into
 * the drawing. Batches without a usable best structure give an empty list.
 */
#include "batch/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "plot/structure.hpp"

namespace dez {

std::vector<group_picture> group_overlays(const run_results& recs, const grouping& g,
                                          std::string_view title) {
    std::vector<group_picture> out;
    const int best = best_run(recs);
    if (best < 0) return out;
    const run_result& top = *recs[static_cast<std::size_t>(best)];
    if (top.sites.empty() || top.group == nullptr || top.group->nsym == 0) return out;
    const group_info& group = *top.group;
    auto ref = std::make_unique<solution>(), sol = std::make_unique<solution>();
    result_solution(top, *ref);
    // The best groups only, as the page shows the pictures of the best runs only.
    for (int grp = 1; grp <= std::min(g.ngroups, max_overlays); ++grp) {
        // The group's best run: its lowest S, the lower number on a tie.
        int lead = -1;
        for (std::size_t i = 0; i < recs.size() && i < g.group.size(); ++i)
            if (g.group[i] == grp && recs[i]->status == status_done && !std::isnan(recs[i]->s) &&
                (lead < 0 || recs[i]->s < recs[static_cast<std::size_t>(lead)]->s))
                lead = static_cast<int>(i);
        // A group may yield no picture, so the list can be shorter than the group count.
        if (lead < 0) continue;
        const run_result& r = *recs[static_cast<std::size_t>(lead)];
        if (r.sites.empty()) continue;
        result_solution(r, *sol);
        const solution_match m = match_solutions(group, *sol, *ref);
        group_picture p;
        // The stored group number counts from 0, the file name from 1: group 3 gives 2 and
        // group-3.svg.
        p.group = grp - 1;
        p.run = run_folder(r.index);
        p.file = "group-" + std::to_string(grp) + ".svg";
        p.rms = m.rms;
        p.svg = overlay_svg(group, *ref, m.moved, m.rms, run_folder(top.index) + " (best)",
                            p.run + " (best of group " + std::to_string(grp) + ")",
                            std::string(title) + ", group " + std::to_string(grp));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace dez
