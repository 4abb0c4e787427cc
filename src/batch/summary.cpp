// The summary of a batch: the runs sorted by the S of their final structure, the structures
// they found grouped, the totals, and the best run.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numeric>

#include "batch/batch.hpp"

namespace dez {

namespace {

const char* status_name(int32_t s) {
    switch (s) {
    case status_done: return "done";
    case status_failed: return "failed";
    case status_stopped: return "stopped";
    default: return "not run";
    }
}

bool has_s(const run_record& r) { return r.status == status_done && !std::isnan(r.s); }

// The runs in the order of the table: those with an S by S (the lower number on a tie), then
// the others by number.
std::vector<int> table_order(const std::vector<run_record>& recs) {
    std::vector<int> order(recs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const run_record &x = recs[static_cast<std::size_t>(a)],
                         &y = recs[static_cast<std::size_t>(b)];
        if (has_s(x) != has_s(y)) return has_s(x);
        return has_s(x) && x.s < y.s;
    });
    return order;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace

int best_run(const std::vector<run_record>& recs) {
    const std::vector<int> order = table_order(recs);
    return !order.empty() && has_s(recs[static_cast<std::size_t>(order[0])]) ? order[0] : -1;
}

grouping group_runs(const std::vector<run_record>& recs) {
    grouping g;
    g.group.assign(recs.size(), 0);
    g.rms.assign(recs.size(), std::nan(""));
    const int best = best_run(recs);
    if (best < 0) return g;
    const solution_comparer compare(recs[static_cast<std::size_t>(best)].group);
    std::vector<int> leaders;
    for (int i : table_order(recs)) {
        const run_record& r = recs[static_cast<std::size_t>(i)];
        if (!has_s(r)) break;
        g.rms[static_cast<std::size_t>(i)] =
            i == best ? 0.0 : compare.rms(r.sol, recs[static_cast<std::size_t>(best)].sol);
        for (std::size_t l = 0; l < leaders.size() && g.group[static_cast<std::size_t>(i)] == 0;
             ++l) {
            const bool same =
                l == 0 ? g.rms[static_cast<std::size_t>(i)] <= same_structure
                       : compare.within(r.sol, recs[static_cast<std::size_t>(leaders[l])].sol,
                                        same_structure);
            if (same) g.group[static_cast<std::size_t>(i)] = static_cast<int>(l) + 1;
        }
        if (g.group[static_cast<std::size_t>(i)] == 0) {
            leaders.push_back(i);
            g.group[static_cast<std::size_t>(i)] = static_cast<int>(leaders.size());
        }
    }
    g.ngroups = static_cast<int>(leaders.size());
    return g;
}

std::string summary_text(const batch_config& c, const std::vector<run_record>& recs,
                         const grouping& g, double wall) {
    std::string t;
    t += format("BATCH OF %d RUNS: %s, seeds %u to %u\n", c.runs, c.script.c_str(), c.seed0,
                c.seed0 + static_cast<uint32_t>(c.runs - 1));
    t += "-----------------\n\n";
    t += "Runs sorted by the S of their final structure (group: structures within 0.3 A):\n\n";
    t += "  run        seed           S  group  RMS to best  evaluations  seconds  status\n";
    const std::vector<int> order = table_order(recs);
    long long evals = 0;
    int ndone = 0;
    for (int i : order) {
        const run_record& r = recs[static_cast<std::size_t>(i)];
        evals += r.evaluations;
        ndone += r.status == status_done;
        std::string s = has_s(r) ? format("%11.5f", r.s) : format("%11s", "-");
        std::string grp = g.group[static_cast<std::size_t>(i)] > 0
                              ? format("%5d", g.group[static_cast<std::size_t>(i)])
                              : format("%5s", "-");
        const double d = g.rms[static_cast<std::size_t>(i)];
        std::string rms = std::isnan(d)   ? format("%11s", "-")
                          : std::isinf(d) ? format("%11s", "inf")
                                          : format("%9.3f A", d);
        t += format("%5d  %10u  %s  %s  %s  %11lld  %7.1f  %s%s%s\n", r.index, r.seed, s.c_str(),
                    grp.c_str(), rms.c_str(), static_cast<long long>(r.evaluations), r.seconds,
                    status_name(r.status), r.message[0] != '\0' ? ": " : "", r.message);
    }
    t += "\n";
    const int best = best_run(recs);
    if (best >= 0) {
        t += "Structures found (RMS distance of the atoms after the group's operators, lattice\n"
             "translations, permitted origin shifts and inversion):\n";
        for (int grp = 1; grp <= g.ngroups; ++grp) {
            std::string runs;
            int n = 0;
            double lo = 0, hi = 0;
            for (int i : order)
                if (g.group[static_cast<std::size_t>(i)] == grp) {
                    const double s = recs[static_cast<std::size_t>(i)].s;
                    if (n == 0) lo = s;
                    hi = s;
                    ++n;
                    if (n <= 20)
                        runs += format(" %d", i + 1);
                    else if (n == 21)
                        runs += " ...";
                }
            t += format("  group %d: %d run%s, S %.5f to %.5f, runs%s\n", grp, n, n == 1 ? "" : "s",
                        lo, hi, runs.c_str());
        }
        int same = 0;
        for (std::size_t i = 0; i < recs.size(); ++i) same += g.group[i] == 1;
        t += format("%d of %d runs found the best run's structure within %.1f A.\n\n", same, c.runs,
                    same_structure);
    } else {
        t += "No run ended with a structure.\n\n";
    }
    t += format("Runs ended normally: %d of %d\n", ndone, c.runs);
    t += format("Wall time %.1f s, %lld evaluations, %.0f evaluations per second\n", wall, evals,
                wall > 0 ? static_cast<double>(evals) / wall : 0.0);
    if (best >= 0)
        t += format("Best run: %d (S %.5f, seed %u), folder %s/%s, also %s/best\n", best + 1,
                    recs[static_cast<std::size_t>(best)].s,
                    recs[static_cast<std::size_t>(best)].seed, c.dir.c_str(),
                    run_folder(best + 1).c_str(), c.dir.c_str());
    return t;
}

std::string summary_csv(const std::vector<run_record>& recs, const grouping& g) {
    std::string t = "run,seed,S,evaluations,seconds,status,message,group,rms_to_best\n";
    for (int i : table_order(recs)) {
        const run_record& r = recs[static_cast<std::size_t>(i)];
        std::string msg = "\"";
        for (const char* p = r.message; *p != '\0'; ++p)
            msg += *p == '"' ? std::string("\"\"") : std::string(1, *p);
        msg += "\"";
        const double d = g.rms[static_cast<std::size_t>(i)];
        t += format("%d,%u,%s,%lld,%.3f,%s,%s,%s,%s\n", r.index, r.seed,
                    has_s(r) ? format("%.6f", r.s).c_str() : "",
                    static_cast<long long>(r.evaluations), r.seconds, status_name(r.status),
                    msg.c_str(),
                    g.group[static_cast<std::size_t>(i)] > 0
                        ? std::to_string(g.group[static_cast<std::size_t>(i)]).c_str()
                        : "",
                    std::isnan(d) ? "" : format("%.4f", d).c_str());
    }
    return t;
}

}  // namespace dez
