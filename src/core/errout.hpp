// Fatal errors: errout() throws fatal_error with the message; only the program entry
// (run_program) prints the two-format frame and ends the run with exit status 1.
#pragma once

#include <stdexcept>
#include <string>

namespace dez {

struct fatal_error : std::runtime_error {
    explicit fatal_error(const std::string& msg) : std::runtime_error(msg) {}
};

// Thrown when a run's evaluation budget is used up; only a bounded run (the fuzz target) sets one.
struct budget_used_up {};

// Thrown at the start of an evaluation once the run's stop flag is set (an interrupt): the run
// ends there, before it builds or writes anything more.
struct run_stopped {
    int signal;
};

[[noreturn]] void errout(const char* msg);
// errout with a message formatted like printf.
[[noreturn]] void erroutf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Stops the run with `msg` unless `ok`: one line per capacity or input check.
inline void need(bool ok, const char* msg) {
    if (!ok) errout(msg);
}

}  // namespace dez
