// Line input: one line of at most LINELEN-1 characters from the script, as the command loop
// and the handlers that read data lines take it. A longer line arrives in parts.
#pragma once

#include <cstdio>

#include "core/run.hpp"

namespace dez {

// Reads the next line of `in` into `buf` (LINELEN bytes), its newline kept when it fits;
// a carriage return right before the newline is dropped. False at the end of input.
bool read_line(FILE* in, char* buf);
// The same from the script of the run, counting the line in r.lineno.
inline bool read_line(run& r, char* buf) {
    if (!read_line(r.in, buf)) return false;
    ++r.lineno;
    return true;
}
// Opens a file named in the script, through the run's opener.
inline FILE* open_file(run& r, const char* name, const char* mode) {
    return r.hooks.opener != nullptr ? r.hooks.opener(name, mode) : std::fopen(name, mode);
}
// Cuts `s` at its first newline.
void cut_newline(char* s);
// Copies at most `cap` - 1 characters of `src` into `dst` and terminates it.
void copy_text(char* dst, const char* src, int cap);

}  // namespace dez
