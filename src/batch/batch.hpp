// A batch: K independent runs of one script, N at a time on this machine and, under mpirun,
// handed out to every process as it becomes free. Run k is seeded with S + k - 1 and writes its
// report and result files into its own folder; each run has its own run state and generator,
// so its result depends on the script, the data and its seed alone. The batch layer only
// schedules the runs, collects a small record of each and writes the summary.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "batch/compare.hpp"
#include "calc/contacts.hpp"
#include "plot/charts.hpp"

namespace dez {

enum run_status : int32_t {
    status_not_run = -1,
    status_done = 0,
    status_failed = 1,
    status_stopped = 2,
    // Under mpirun: the run was handed to a process that stopped answering (killed, stopped
    // or cut off) before it sent the run's record.
    status_lost = 3
};

constexpr int max_trace = 512;

// What a batch keeps of one run: plain data, so that it travels between processes as bytes.
struct run_record {
    int32_t index = 0;  // 1 to K
    uint32_t seed = 0;
    int32_t status = status_not_run;
    int32_t drew = 0;  // 1 once the run drew a random number
    // 1 when the run failed in a way that every run of the batch would meet alike: an error of
    // the script before the first random number (not a file that could not be written).
    int32_t every_run = 0;
    double s = 0;  // S of the final structure; NaN when there is none
    int64_t evaluations = 0;
    double seconds = 0;
    char message[256] = {};
    solution sol;
    group_info group;
    // The shortest distance between non-hydrogen atoms of different molecules or symmetry
    // copies (Angstrom, negative when no pair forms one), the smallest ratio of a contact to the
    // sum of its atoms' van der Waals radii, and 1 when that ratio makes the structure
    // impossible.
    double contact = -1;
    double contact_ratio = -1;
    int32_t impossible = 0;
    // The parameter vector of the final structure, for the batch page.
    int32_t npar = 0;
    float par[NPAR] = {};
    // The best S after each temperature and at each progress line of a "search" of the run,
    // for the batch pictures (the first max_trace of them), and for a search the evaluations
    // of the run's searches at that point (0 after a temperature).
    int32_t ntrace = 0;
    float trace[max_trace] = {};
    int64_t trace_at[max_trace] = {};
};

// What the batch keeps of a run that has ended: the record without its fixed arrays, each of
// its parts as long as what it holds, so that a batch of many runs stays small; made as the
// run's record arrives.
struct run_result {
    int32_t index = 0;
    uint32_t seed = 0;
    int32_t status = status_not_run;
    double s = 0;
    int64_t evaluations = 0;
    double seconds = 0;
    std::string message;
    std::vector<site> sites;                  // the solution's atoms; none without an S
    std::shared_ptr<const group_info> group;  // shared by the runs whose groups are the same
    std::vector<float> par;                   // the final parameter vector
    std::vector<trace_point> trace;
    double contact = -1, contact_ratio = -1;  // as in the record
    bool impossible = false;
};
// Per run number - 1; null for a run that has not ended.
using run_results = std::vector<std::unique_ptr<run_result>>;

// The result kept of `rec`; `last` is the group of the result made before, shared when equal.
std::unique_ptr<run_result> keep_result(const run_record& rec,
                                        std::shared_ptr<const group_info>& last);
// The solution of a result, whole, as the comparison takes it.
void result_solution(const run_result& r, solution& sol);

struct batch_config {
    std::string script;  // the script file, as named
    std::string text;    // its text, read once before the first run
    std::string dir;
    int runs = 0;
    int jobs = 1;
    uint32_t seed0 = 0;
    bool quiet = false;
};

// What the user asked of a batch, as the command line gave it.
struct batch_request {
    std::string script;  // the script file
    std::string out;     // the batch folder; empty: beside the script, named after it
    int runs = 0;
    int jobs = 0;  // 0: every core the process may use
    bool have_seed = false;
    uint32_t seed = 0;
    bool quiet = false;
};

// Runs the batch that `q` describes; returns the exit status (0 every run ended normally,
// 1 otherwise, 2 a usage error, 128 + the signal after an interrupt).
int run_batch(const batch_request& q, int argc, char** argv);

// Where a run in progress can be watched from another thread (its evaluations so far).
struct live_slot {
    std::mutex m;
    const run* r = nullptr;
    long evaluations();
};

// One run of the batch from the script's text, in its folder dir/run-NNNN, which it creates
// (a folder of that name already there is the run's failure), stopping at its next
// evaluation once *stop is set. A run that ends (normally or by a fatal error) leaves its
// pictures there too.
run_record execute_run(const batch_config& c, int k, const std::atomic<int>* stop,
                       live_slot* live = nullptr);

// The script's text, read whole from the file `path` (a pipe too) when it is readable and
// holds at most max_script bytes; false with the reason in `why` otherwise.
constexpr std::size_t max_script = 64u << 20;
bool read_script(const std::string& path, std::string& text, std::string& why);

// The result-file names of the script `text` that are absolute or leave the run folder, one
// "line N: keyword name" each.
std::vector<std::string> unsafe_result_names(std::string_view text);
// The result-file names of `text` that are files the batch itself writes in a run's folder
// (its report and its pictures), in the same form.
std::vector<std::string> clashing_result_names(std::string_view text);

// The run folder name of run k ("run-0001").
std::string run_folder(int k);

// The runs that ended normally grouped by structure: a run joins the first group whose first
// (lowest S) run lies within `same` Angstrom of it, taking the runs in order of S. `recs`
// holds every run (none null). The comparison ends early, the runs not yet compared left
// without a group, once *stop is set; `progress` is told how many of the runs with an S have
// been compared, now and then.
constexpr double same_structure = 0.3;  // Angstrom
struct grouping {
    std::vector<int> group;   // per run, 1 the best run's group; 0 none
    std::vector<double> rms;  // per run, to the best run; NaN none
    int ngroups = 0;
    int compared = 0;  // the runs with an S that were compared
    int to_compare = 0;
};
grouping group_runs(const run_results& recs, const std::atomic<int>* stop = nullptr,
                    const std::function<void(int done, int total)>& progress = {});

// The batch page, dir/index.html, and the batch pictures beside it: every run with its S,
// group, files and pictures as they lie in its folder, and the summary text; false with the
// reason in `why` when they could not all be written.
bool write_batch_pictures(const batch_config& c, const run_results& recs, const grouping& g,
                          const std::string& summary, std::string& why);

// The summary text (table sorted by S, structure groups, totals, best run) and the CSV rows.
std::string summary_text(const batch_config& c, const run_results& recs, const grouping& g,
                         double wall);
std::string summary_csv(const run_results& recs, const grouping& g);
// The best run: lowest S among the runs that ended normally, the lower number on a tie;
// -1 when none did.
int best_run(const run_results& recs);

}  // namespace dez
