// The summary of a batch: the runs sorted by the S of their final structure, the structures
// they found grouped, the totals, and the best run.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "batch/batch.hpp"

namespace dez {

namespace {

const char* status_name(int32_t s) {
    switch (s) {
    case status_done: return "done";
    case status_failed: return "failed";
    case status_stopped: return "stopped";
    case status_lost: return "lost";
    default: return "not run";
    }
}

// A run can be done and still have a not-a-number S. Sorting, grouping and the contact columns all
// ask here, so such a run counts as having no structure.
bool has_s(const run_result& r) { return r.status == status_done && !std::isnan(r.s); }

// The runs in the order of the table: those with an S by S (the lower number on a tie), then
// the others by number.
std::vector<int> table_order(const run_results& recs) {
    std::vector<int> order(recs.size());
    std::iota(order.begin(), order.end(), 0);
    // Runs with an S are split off before any S is compared, because a not-a-number would break
    // the strict ordering that the sort requires. Two runs without an S compare as equal, and the
    // stable sort then leaves them by position.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const run_result &x = *recs[static_cast<std::size_t>(a)],
                         &y = *recs[static_cast<std::size_t>(b)];
        if (has_s(x) != has_s(y)) return has_s(x);
        return has_s(x) && x.s < y.s;
    });
    return order;
}

// The attribute lets the compiler check the arguments against the format string. One call returns
// at most 1023 characters; longer text is cut.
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

// Condenses a full record into what the batch keeps in memory. The caller passes the same `last`
// from call to call, so that successive runs with an identical symmetry group share one copy of
// it.
std::unique_ptr<run_result> keep_result(const run_record& rec,
                                        std::shared_ptr<const group_info>& last) {
    auto r = std::make_unique<run_result>();
    r->index = rec.index;
    r->seed = rec.seed;
    r->status = rec.status;
    r->s = rec.s;
    r->evaluations = rec.evaluations;
    r->seconds = rec.seconds;
    // The length is bounded by the array, since a message that fills it has no terminating zero.
    r->message.assign(rec.message, strnlen(rec.message, sizeof rec.message));
    if (has_s(*r)) {
        // The counts in the record are clamped to the table sizes before they are used as lengths.
        // Atoms and group are kept just for runs with an S, so the other runs have an empty site
        // list and a null group.
        const int n = std::clamp(rec.sol.nats, 0, NATS);
        r->sites.assign(rec.sol.sites.begin(), rec.sol.sites.begin() + n);
        // The comparison is byte by byte, so any differing byte makes a new shared copy; results
        // made earlier go on holding the old one.
        if (last == nullptr || std::memcmp(last.get(), &rec.group, sizeof rec.group) != 0)
            last = std::make_shared<const group_info>(rec.group);
        r->group = last;
    }
    r->par.assign(rec.par, rec.par + std::clamp(rec.npar, 0, NPAR));
    r->contact = rec.contact;
    r->contact_ratio = rec.contact_ratio;
    r->impossible = rec.impossible != 0;
    for (int32_t k = 0; k < rec.ntrace && k < max_trace; ++k)
        r->trace.push_back({rec.trace[k], rec.trace_at[k]});
    return r;
}

// Expands the kept atoms back into a full-size solution. The tail is reset to default sites
// because callers reuse one buffer, and a shorter structure would otherwise leave atoms of the
// previous one behind it.
void result_solution(const run_result& r, solution& sol) {
    sol.nats = static_cast<int32_t>(r.sites.size());
    std::copy(r.sites.begin(), r.sites.end(), sol.sites.begin());
    std::fill(sol.sites.begin() + static_cast<std::ptrdiff_t>(r.sites.size()), sol.sites.end(),
              site{});
}

// Gives a position in recs, not a run number, or -1 when no run has an S. The table order puts
// runs with an S first, so looking at its first entry is enough.
int best_run(const run_results& recs) {
    const std::vector<int> order = table_order(recs);
    return !order.empty() && has_s(*recs[static_cast<std::size_t>(order[0])]) ? order[0] : -1;
}

// Groups greedily in order of rising S: a run joins the first group whose leader lies within the
// limit, otherwise it founds a new one. Each leader therefore has the lowest S of its group. With
// a limit of 0.3, a run 0.25 from leader 1 and 0.1 from leader 2 goes to group 1.
grouping group_runs(const run_results& recs, const std::atomic<int>* stop,
                    const std::function<void(int, int)>& progress) {
    grouping g;
    g.group.assign(recs.size(), 0);
    g.rms.assign(recs.size(), std::nan(""));
    const int best = best_run(recs);
    if (best < 0) return g;
    const std::vector<int> order = table_order(recs);
    for (int i : order) g.to_compare += has_s(*recs[static_cast<std::size_t>(i)]);
    const run_result& top = *recs[static_cast<std::size_t>(best)];
    const solution_comparer compare(*top.group);
    // The first run of each group, whole; the run compared, whole, in one buffer.
    std::vector<std::unique_ptr<solution>> leaders;
    auto sol = std::make_unique<solution>();
    for (int i : order) {
        const run_result& r = *recs[static_cast<std::size_t>(i)];
        // Runs without an S come last in the order, so the first one ends the loop. After a stop,
        // the runs not reached keep group 0 and a not-a-number distance, which the tables show as
        // missing.
        if (!has_s(r) || (stop != nullptr && stop->load() != 0)) break;
        if (progress) progress(g.compared, g.to_compare);
        result_solution(r, *sol);
        const std::size_t at = static_cast<std::size_t>(i);
        // The best run leads the first group, so the distance to group 1's leader is the one
        // to the best run.
        g.rms[at] = i == best ? 0.0 : compare.rms(*sol, *leaders[0]);
        // A later leader is asked only whether it lies within the limit.
        for (std::size_t l = 0; l < leaders.size() && g.group[at] == 0; ++l) {
            // The distance to the first leader is already known and is not computed again. For the
            // best run itself there are no leaders yet, so it falls through and founds group 1.
            const bool same = l == 0 ? g.rms[at] <= same_structure
                                     : compare.within(*sol, *leaders[l], same_structure);
            if (same) g.group[at] = static_cast<int>(l) + 1;
        }
        if (g.group[at] == 0) {
            // The buffer itself becomes the leader, so a fresh one is needed before the next run
            // is expanded.
            leaders.push_back(std::move(sol));
            sol = std::make_unique<solution>();
            g.group[at] = static_cast<int>(leaders.size());
        }
        ++g.compared;
    }
    if (progress) progress(g.compared, g.to_compare);
    g.ngroups = static_cast<int>(leaders.size());
    return g;
}

// Builds the readable report: the run table, the impossible contacts, the groups, then the totals.
// It expects g to come from the same recs, since both are indexed by the same position.
std::string summary_text(const batch_config& c, const run_results& recs, const grouping& g,
                         double wall) {
    std::string t;
    t += format("BATCH OF %d RUNS: %s, seeds %u to %u\n", c.runs, c.script.c_str(), c.seed0,
                c.seed0 + static_cast<uint32_t>(c.runs - 1));
    t += "-----------------\n\n";
    t += "Runs sorted by the S of their final structure (group: structures within 0.3 A):\n\n";
    t +=
        "  run        seed           S  group  RMS to best  contact  evaluations  seconds  status\n";
    const std::vector<int> order = table_order(recs);
    long long evals = 0;
    int ndone = 0;
    for (int i : order) {
        const run_result& r = *recs[static_cast<std::size_t>(i)];
        evals += r.evaluations;
        // Counts runs by status alone, so a done run without an S is included here although its S
        // column shows a dash.
        ndone += r.status == status_done;
        std::string s = has_s(r) ? format("%11.5f", r.s) : format("%11s", "-");
        std::string grp = g.group[static_cast<std::size_t>(i)] > 0
                              ? format("%5d", g.group[static_cast<std::size_t>(i)])
                              : format("%5s", "-");
        const double d = g.rms[static_cast<std::size_t>(i)];
        // Each form is 11 characters wide to keep the columns aligned. A dash means that the run
        // was not compared; an infinite distance is a result of the comparison and is shown as
        // such.
        std::string rms = std::isnan(d)   ? format("%11s", "-")
                          : std::isinf(d) ? format("%11s", "inf")
                                          : format("%9.3f A", d);
        // The mark takes the eighth character, and a space stands in for it otherwise: 2.85 with
        // the mark gives " 2.85 A!", as wide as the dash field.
        const std::string contact = has_s(r) && r.contact >= 0
                                        ? format("%5.2f A%s", r.contact, r.impossible ? "!" : " ")
                                        : format("%8s", "-");
        t += format("%5d  %10u  %s  %s  %s  %s  %11lld  %7.1f  %s%s%s\n", r.index, r.seed,
                    s.c_str(), grp.c_str(), rms.c_str(), contact.c_str(),
                    static_cast<long long>(r.evaluations), r.seconds, status_name(r.status),
                    r.message.empty() ? "" : ": ", r.message.c_str());
    }
    std::string flagged;
    int nflagged = 0;
    for (int i : order) {
        const run_result& r = *recs[static_cast<std::size_t>(i)];
        if (!has_s(r) || !r.impossible) continue;
        // At most 20 numbers are listed, then one ellipsis, while the count goes on: 23 flagged
        // runs give 20 numbers, " ..." and a total of 23.
        if (++nflagged <= 20)
            flagged += format(" %d", r.index);
        else if (nflagged == 21)
            flagged += " ...";
    }
    t += format("contact: the shortest distance between non-hydrogen atoms of different "
                "molecules or symmetry copies;\n! marks an impossible structure, a contact below "
                "%.2f of the sum of the two atoms'\nvan der Waals radii",
                impossible_fraction);
    t += nflagged == 0
             ? " (no run).\n\n"
             : format(": %d run%s:%s.\n\n", nflagged, nflagged == 1 ? "" : "s", flagged.c_str());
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
                    // The order rises in S, so the group's first member gives the lowest value and
                    // its last member the highest.
                    const double s = recs[static_cast<std::size_t>(i)]->s;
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
        // Group 1 is the best run's own group, so the count includes the best run. It is set
        // against all runs of the batch, including those without a structure.
        for (std::size_t i = 0; i < recs.size(); ++i) same += g.group[i] == 1;
        t += format("%d of %d runs found the best run's structure within %.1f A.\n", same, c.runs,
                    same_structure);
        if (g.compared < g.to_compare)
            t += format("The comparison was stopped after %d of the %d runs with an S.\n",
                        g.compared, g.to_compare);
        t += "\n";
    } else {
        t += "No run ended with a structure.\n\n";
    }
    t += format("Runs ended normally: %d of %d\n", ndone, c.runs);
    t += format("Wall time %.1f s, %lld evaluations, %.0f evaluations per second\n", wall, evals,
                wall > 0 ? static_cast<double>(evals) / wall : 0.0);
    if (best >= 0)
        t += format("Best run: %d (S %.5f, seed %u), folder %s/%s, also %s/best\n", best + 1,
                    recs[static_cast<std::size_t>(best)]->s,
                    recs[static_cast<std::size_t>(best)]->seed, c.dir.c_str(),
                    run_folder(best + 1).c_str(), c.dir.c_str());
    return t;
}

// Writes the same rows in the same order as the text table, with empty fields in place of dashes.
std::string summary_csv(const run_results& recs, const grouping& g) {
    std::string t = "run,seed,S,evaluations,seconds,status,message,group,rms_to_best,"
                    "shortest_contact,contact_ratio,impossible\n";
    for (int i : table_order(recs)) {
        const run_result& r = *recs[static_cast<std::size_t>(i)];
        std::string msg = "\"";
        // Quotes inside a message are doubled and the whole field is quoted, so commas in it do
        // not split the row: say "no" becomes "say ""no""".
        for (const char ch : r.message) msg += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        msg += "\"";
        const double d = g.rms[static_cast<std::size_t>(i)];
        const bool c = has_s(r) && r.contact >= 0;
        // The temporary strings behind the c_str() pointers live until the end of this whole
        // statement, so they must stay inside the call.
        t += format(
            "%d,%u,%s,%lld,%.3f,%s,%s,%s,%s,%s,%s,%s\n", r.index, r.seed,
            has_s(r) ? format("%.6f", r.s).c_str() : "", static_cast<long long>(r.evaluations),
            r.seconds, status_name(r.status), msg.c_str(),
            g.group[static_cast<std::size_t>(i)] > 0
                ? std::to_string(g.group[static_cast<std::size_t>(i)]).c_str()
                : "",
            std::isnan(d) ? "" : format("%.4f", d).c_str(),
            c ? format("%.4f", r.contact).c_str() : "",
            c ? format("%.4f", r.contact_ratio).c_str() : "", c ? (r.impossible ? "1" : "0") : "");
    }
    return t;
}

}  // namespace dez
