// The report of a search, line by line as the run goes.
#include "search/search_report.hpp"

#include <cstdio>

#include "calc/contacts.hpp"
#include "calc/sites.hpp"
#include "core/record.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

constexpr char rule79[] =
    "-------------------------------------------------------------------------------\n";

}  // namespace

// Reads the ladder from pt.rep and the groups from pt.g, so both must be filled before the call. A
// null cal leaves out the calibration lines.
void report_start(search_state& pt, long polish, const calibration* cal) {
    run& r = pt.r;
    const search_settings& s = pt.s;
    std::fprintf(r.out, "SEARCH BY PARALLEL TEMPERING: \n");
    std::fprintf(r.out, "----------------------------- \n");
    std::fprintf(r.out, "\n");
    // The two temperatures come from the coldest and hottest replica, not from s.tmin and s.tmax,
    // which stay 0 when the line leaves them to be found from the problem.
    std::fprintf(r.out,
                 "%ld evaluations, %d replicas at T=%.4f to %.4f, exchanges every %d trials\n",
                 s.evaluations, s.replicas, double(pt.rep[0].t), double(pt.rep[s.replicas - 1].t),
                 s.exchange);
    if (cal != nullptr) {
        std::fprintf(r.out,
                     "calibration: %d random vectors, S median %.4f, lowest %.4f; a trial "
                     "move of %d of them, median change of S %.4f; S of the start %.4f\n",
                     cal->nrandom, double(cal->s_median), double(cal->s_least), cal->ntrials,
                     double(cal->change), double(cal->s_start));
        std::fprintf(r.out, "the ladder from the problem, adapting as the search runs\n");
    }
    std::fprintf(
        r.out,
        "redraws %.3f, root-side torsion turns %.3f, turns about any axis %.3f, polish %ld evaluations at T=%.4f\n",
        double(s.redraw), double(s.root), double(s.turn), polish, double(s.tpolish));
    std::fprintf(r.out,
                 "every %ld evaluations a flip of the best and %ld evaluations of relaxing it\n",
                 s.hop, s.hoplen);
    // root is a yes/no flag, so summing it counts the torsions that can turn their root side.
    int roots = 0;
    for (int i = 0; i < pt.g.ntors; ++i) roots += pt.g.tors[i].root;
    std::fprintf(r.out, "%d parameter groups, %d torsions of which %d can turn their root side\n",
                 pt.g.ngroups, pt.g.ntors, roots);
    std::fprintf(r.out, "T:");
    for (int j = 0; j < s.replicas; ++j) std::fprintf(r.out, " %.4f", double(pt.rep[j].t));
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "%s", rule79);
    // With the packing term on, the replica columns hold S plus the penalty while the best S
    // column does not, so the two cannot be compared directly; this line tells the reader so.
    if (s.bump > 0)
        std::fprintf(r.out,
                     "packing term: %.4g times the penalty of contacts below %.2f of the "
                     "sum of the radii, added to S of each replica (never to the best S)\n",
                     double(s.bump), impossible_fraction);
    std::fprintf(r.out, "evaluations    best S   S of each replica, coldest first\n");
}

// Writes one row under the heading that report_start ends with. The best S comes from best_pure,
// the others from the S slot of each replica's own vector.
void report_progress(search_state& pt) {
    run& r = pt.r;
    const search_settings& s = pt.s;
    // The widths follow the heading: 11 characters for "evaluations", then 2 + 8 so that the
    // number ends under the last letter of "best S", at column 21. Change both together.
    std::fprintf(r.out, "%11ld  %8.4f ", pt.used, pt.best_pure);
    for (int j = 0; j < s.replicas; ++j) std::fprintf(r.out, " %.3f", pt.rep[j].x[SSLOT]);
    std::fprintf(r.out, "\n");
    // Flushed on each row, so that a long run can be followed in the output while it is still
    // going.
    std::fflush(r.out);
    if (r.pictures != nullptr) {
        // Sized for the most replicas parse_search accepts. Only the first s.replicas entries are
        // set, which is why the count is passed along with the array.
        float sr[NREPLICA];
        for (int j = 0; j < s.replicas; ++j) sr[j] = pt.rep[j].x[SSLOT];
        record_progress(r, pt.used, pt.best_pure, sr, s.replicas);
    }
}

void report_tempering_end(search_state& pt) {
    run& r = pt.r;
    std::fprintf(r.out, "%ld of %ld exchanges accepted, %ld of %ld flips taken\n", pt.swapped,
                 pt.exchanges, pt.hops_taken, pt.hops);
    std::fprintf(r.out, "%ld settlings of the coldest replica's vector\n", pt.settles);
    // A fixed ladder still has the temperatures printed at the start, so what follows is for an
    // adapting one only.
    if (!pt.adapt) return;
    std::fprintf(r.out, "ladder changed %ld times; T at the end:", pt.ladder_changes);
    for (int j = 0; j < pt.s.replicas; ++j) std::fprintf(r.out, " %.4f", double(pt.rep[j].t));
    std::fprintf(r.out, "\nshare of exchanges taken by each pair:");
    // Entry j is the pair of replicas j and j + 1, so 8 replicas give 7 shares and a single
    // replica gives none. A pair with 30 of 120 exchanges taken prints 0.25; one that was not
    // tried prints 0.00 instead of dividing by zero.
    for (int j = 0; j + 1 < pt.s.replicas; ++j)
        std::fprintf(r.out, " %.2f",
                     pt.pair_tried_all[j] > 0
                         ? double(pt.pair_swapped_all[j]) / double(pt.pair_tried_all[j])
                         : 0.0);
    std::fprintf(r.out, "\n");
}

// The caller has to save `before` ahead of the polish, because best_pure already holds the
// polished value when this runs.
void report_polish(search_state& pt, long polish, float before) {
    std::fprintf(pt.r.out, "Polish of %ld evaluations: best S from %.4f to %.4f\n", polish,
                 double(before), double(pt.best_pure));
}

// take_solution has to come before check_contacts, which works on the same pt.sites.
void report_contact(search_state& pt) {
    run& r = pt.r;
    take_solution(r, pt.sites);
    const contact_check c = check_contacts(pt.cell_group, pt.sites);
    // A negative distance marks that no contact was found; the ratios are then not printed.
    if (c.shortest.distance < 0) {
        std::fprintf(r.out, "No contact between molecules in the result\n");
        return;
    }
    std::fprintf(r.out,
                 "Shortest contact between molecules in the result: %.2f A (%.2f of the sum of "
                 "the radii); tightest %.2f of the sum\n",
                 c.shortest.distance, c.shortest.ratio, c.tightest.ratio);
}

// Prints r.curpar, not the best vector kept in pt, so the best must have been copied into curpar
// before this call.
void report_best(search_state& pt) {
    run& r = pt.r;
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "This search Best ");
    printpars(r, r.curpar);
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "\n");
}

}  // namespace dez
