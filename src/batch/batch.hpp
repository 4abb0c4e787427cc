// A batch: K independent runs of one script, N at a time on this machine and, under mpirun,
// handed out to every process as it becomes free. Run k is seeded with S + k - 1 and writes its
// report and result files into its own folder; each run has its own run state and generator,
// so its result depends on the script, the data and its seed alone. The batch layer only
// schedules the runs, collects a small record of each and writes the summary.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "batch/compare.hpp"

namespace dez {

enum run_status : int32_t {
    status_not_run = -1,
    status_done = 0,
    status_failed = 1,
    status_stopped = 2
};

constexpr int max_trace = 512;

// What a batch keeps of one run: plain data, so that it travels between processes as bytes.
struct run_record {
    int32_t index = 0;  // 1 to K
    uint32_t seed = 0;
    int32_t status = status_not_run;
    int32_t drew = 0;  // 1 once the run drew a random number
    double s = 0;      // S of the final structure; NaN when there is none
    int64_t evaluations = 0;
    double seconds = 0;
    char message[256] = {};
    solution sol;
    group_info group;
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

struct batch_config {
    std::string script;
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

// One run of the batch, in its folder dir/run-NNNN, stopping at its next evaluation once
// *stop is set. A run that ends (normally or by a fatal error) leaves its pictures there too.
run_record execute_run(const batch_config& c, int k, const std::atomic<int>* stop,
                       live_slot* live = nullptr);

// The result-file names of `script` (a file) that are absolute or leave the run folder,
// one "line N: keyword name" each.
std::vector<std::string> unsafe_result_names(const std::string& script);

// The run folder name of run k ("run-0001").
std::string run_folder(int k);

// The runs that ended normally grouped by structure: a run joins the first group whose first
// (lowest S) run lies within `same` Angstrom of it, taking the runs in order of S.
constexpr double same_structure = 0.3;  // Angstrom
struct grouping {
    std::vector<int> group;   // per run, 1 the best run's group; 0 none
    std::vector<double> rms;  // per run, to the best run; NaN none
    int ngroups = 0;
};
grouping group_runs(const std::vector<run_record>& recs);

// The batch page, dir/index.html, and the batch pictures beside it: every run with its S,
// group, files and pictures as they lie in its folder, and the summary text; false with the
// reason in `why` when they could not all be written.
bool write_batch_pictures(const batch_config& c, const std::vector<run_record>& recs,
                          const grouping& g, const std::string& summary, std::string& why);

// The summary text (table sorted by S, structure groups, totals, best run) and the CSV rows.
std::string summary_text(const batch_config& c, const std::vector<run_record>& recs,
                         const grouping& g, double wall);
std::string summary_csv(const std::vector<run_record>& recs, const grouping& g);
// The best run: lowest S among the runs that ended normally, the lower number on a tie;
// -1 when none did.
int best_run(const std::vector<run_record>& recs);

}  // namespace dez
