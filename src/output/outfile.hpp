// A result file written through checked calls: it is created or truncated for writing as text,
// every formatted write and the closing are checked, and any failure (no name, a file that
// cannot be created, data that cannot all be written) stops the run with a message that names
// the command and the file. A failed write is never left looking like a finished file.
#pragma once

#include <cstdio>

#include "core/run.hpp"

namespace dez {

struct result_file {
    std::FILE* f;
    const char* command;  // keyword of the command that writes it, for the messages
    const char* name;
};

// Opens `name` for `command` through the run's file opener; an empty name or a failed open
// stops the run.
result_file open_result(run& r, const char* command, const char* name);
// One formatted write; a failure closes the file and stops the run.
void put(result_file& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Flushes and closes the file; data that did not reach it stops the run.
void close_result(result_file& out);

}  // namespace dez
