// The report of a search, line by line as the run goes.
#include "search/search_report.hpp"

#include <cstdio>

#include "core/record.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

constexpr char rule79[] =
    "-------------------------------------------------------------------------------\n";

}  // namespace

void report_start(search_state& pt, long polish) {
    run& r = pt.r;
    const search_settings& s = pt.s;
    std::fprintf(r.out, "SEARCH BY PARALLEL TEMPERING: \n");
    std::fprintf(r.out, "----------------------------- \n");
    std::fprintf(r.out, "\n");
    std::fprintf(r.out,
                 "%ld evaluations, %d replicas at T=%.4f to %.4f, exchanges every %d trials\n",
                 s.evaluations, s.replicas, double(s.tmin), double(s.tmax), s.exchange);
    std::fprintf(
        r.out,
        "redraws %.3f, root-side torsion turns %.3f, turns about any axis %.3f, polish %ld evaluations at T=%.4f\n",
        double(s.redraw), double(s.root), double(s.turn), polish, double(s.tpolish));
    std::fprintf(r.out,
                 "every %ld evaluations a flip of the best and %ld evaluations of relaxing it\n",
                 s.hop, s.hoplen);
    int roots = 0;
    for (int i = 0; i < pt.g.ntors; ++i) roots += pt.g.tors[i].root;
    std::fprintf(r.out, "%d parameter groups, %d torsions of which %d can turn their root side\n",
                 pt.g.ngroups, pt.g.ntors, roots);
    std::fprintf(r.out, "T:");
    for (int j = 0; j < s.replicas; ++j) std::fprintf(r.out, " %.4f", double(pt.rep[j].t));
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "evaluations    best S   S of each replica, coldest first\n");
}

void report_progress(search_state& pt) {
    run& r = pt.r;
    const search_settings& s = pt.s;
    std::fprintf(r.out, "%11ld  %8.4f ", pt.used, pt.best[SSLOT]);
    for (int j = 0; j < s.replicas; ++j) std::fprintf(r.out, " %.3f", pt.rep[j].x[SSLOT]);
    std::fprintf(r.out, "\n");
    std::fflush(r.out);
    if (r.pictures != nullptr) {
        float sr[NREPLICA];
        for (int j = 0; j < s.replicas; ++j) sr[j] = pt.rep[j].x[SSLOT];
        record_progress(r, pt.used, pt.best[SSLOT], sr, s.replicas);
    }
}

void report_tempering_end(search_state& pt) {
    std::fprintf(pt.r.out, "%ld of %ld exchanges accepted, %ld of %ld flips taken\n", pt.swapped,
                 pt.exchanges, pt.hops_taken, pt.hops);
}

void report_polish(search_state& pt, long polish, float before) {
    std::fprintf(pt.r.out, "Polish of %ld evaluations: best S from %.4f to %.4f\n", polish,
                 double(before), double(pt.best[SSLOT]));
}

void report_best(search_state& pt) {
    run& r = pt.r;
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "This search Best ");
    printpars(r, r.curpar);
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "\n");
}

}  // namespace dez
