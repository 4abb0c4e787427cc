// The run driver: start-up, the keyword table and the command loop. A line is handed to the
// handler of the first keyword it begins with; the handler reads its arguments from the
// table's byte offset of the line. run_program() is the whole program for one run.
#pragma once

#include <cstddef>
#include <string>

#include "core/errout.hpp"
#include "core/run.hpp"

namespace dez {

using handler = void (*)(run& r, const char* line, const char* args);

struct command {
    const char* keyword;
    int argoff;  // byte of the line where the arguments start; -1: the command takes none
    handler fn;
};

// The keyword table in the order the keywords are tried.
extern const command command_table[];
extern const int ncommands;

// The command that `line` selects, or nullptr when it begins with no keyword.
const command* find_command(const char* line);
// The argument text of `line` for `cmd`: empty when the line ends before the offset.
const char* command_args(const command& cmd, const char* line);

// True when `line`, which begins with no keyword, still looks like a command: its first word is
// a keyword in other letter case, one edit away from one, or a keyword after blanks, and the
// rest of the line is what that command takes. `word` is then the first word, `indented` tells
// whether blanks come before it.
bool looks_like_command(const char* line, std::string& word, bool& indented);

// Sets the run-held settings, fills the cosine table, seeds the generator with `seed`.
void init_run(run& r, unsigned seed);
// Start-up (settings, cosine table, clock seed), the "Started" line and the banner. A run
// seeded from the clock says its seed on r.err, so that it can be replayed.
void start_run(run& r);
// The same with the generator seeded with `seed`; the "Started" line still shows the clock.
void start_run(run& r, unsigned seed);
// Reads and runs commands until "end" or the end of input.
void command_loop(run& r);
// Prints the two-format frame of a fatal error on the report, and the message on r.err.
void report_fatal(run& r, const char* msg);
// The line that says a run was stopped: the signal and, for a stopped search, its best S and a
// command "enter_p" with the best vector that gives that S again.
void stop_line(const run_stopped& e, char* buf, std::size_t cap);
// start_run, command_loop, and the fatal-error frame; returns the exit status: 0, 1 after a
// fatal error or a report that could not be written (said on r.err), 128 plus the signal
// number for a run that was stopped (the stop line on r.out and r.err). With `seed`, the
// generator is seeded with *seed instead of the clock.
int run_program(run& r, const unsigned* seed = nullptr);

void cmd_title(run& r, const char* line, const char* args);
void cmd_end(run& r, const char* line, const char* args);

}  // namespace dez
