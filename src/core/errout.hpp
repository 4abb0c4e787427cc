// Fatal errors: errout() throws fatal_error with the message; only the program entry
// (run_program) prints the two-format frame and ends the run with exit status 1. A run also
// ends early, through exceptions of their own, when it is asked to stop (run_stopped) and when
// its report cannot be written (report_lost).
#pragma once

#include <stdexcept>
#include <string>

#include "core/run.hpp"

namespace dez {

struct fatal_error : std::runtime_error {
    explicit fatal_error(const std::string& msg) : std::runtime_error(msg) {}
};

// A fatal error whose cause is a result file that could not be created or written (a full
// disk, a folder that may not be written, too many open files): a fault of where the run
// writes, not of its script, so a batch counts it against that run alone.
struct result_unwritten : fatal_error {
    using fatal_error::fatal_error;
};

// Thrown when a run's evaluation budget is used up; only a bounded run (the fuzz target) sets one.
struct budget_used_up {};

// Thrown when the run's stop flag is set. A search that is stopped fills in its name and the
// best vector it has found, S in the S slot, and throws it on.
struct run_stopped {
    int signal = 0;                // the signal that asked for the stop; -1: a batch was abandoned
    const char* during = nullptr;  // "anneal" or "grid"; null: no search was running
    int npar = 0;
    parvec best = {};
};

// Thrown when the report cannot be written or flushed; `err` is the cause (an errno value).
struct report_lost {
    int err = 0;
};

[[noreturn]] void errout(const char* msg);
// errout with a message formatted like printf.
[[noreturn]] void erroutf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Stops the run with `msg` unless `ok`: one line per capacity or input check.
inline void need(bool ok, const char* msg) {
    if (!ok) errout(msg);
}

// Throws run_stopped when the run has been asked to stop. Checked before every evaluation,
// before every command and before a result file replaces its old version.
inline void check_stop(const run& r) {
    if (r.stop == nullptr) return;
    if (const int sig = r.stop->load(std::memory_order_relaxed); sig != 0) {
        run_stopped e;
        e.signal = sig;
        throw e;
    }
}

// Flushes the report; a failed write or flush, now or earlier, throws report_lost.
void flush_report(run& r);

}  // namespace dez
