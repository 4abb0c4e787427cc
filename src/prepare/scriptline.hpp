// The lines that `import` and `setup` write into a script. A run reads a line in pieces of
// LINELEN - 1 bytes, newline included, so a line read in one piece holds at most LINELEN - 2
// characters; and a run reads printable ASCII as it looks, where a tab or carriage return is no
// blank to the command loop, a NUL byte cuts the line and a newline starts a command. Every
// text these subcommands take from a file or the command line (titles, space-group texts,
// phase names, file names, labels) goes through here, so none can ever start a command.
#pragma once

#include <cstddef>
#include <string>

#include "core/run.hpp"

namespace dez {

// Characters of a script line before its newline.
constexpr std::size_t SCRIPT_LINE = LINELEN - 2;

// `text` as a run reads it as it looks: white space of any kind becomes a blank and every other
// byte outside printable ASCII is dropped.
std::string printable(const std::string& text);

// One script line (no newline): `text` made printable and cut to SCRIPT_LINE characters.
std::string script_line(const std::string& text);

// Whether `text` can stand in a script line unchanged within `room` characters: printable,
// without blanks. A file name that a command reads must be written as it is or not at all.
bool fits_script_word(const std::string& text, std::size_t room);

// Remark lines, each "#" and words, wrapped before `width` characters (a word longer than a
// line is cut into pieces), each with its newline.
std::string remark_lines(const std::string& text, std::size_t width = 96);

// Whether every line of `script` is one a run reads in one piece and as it looks.
bool is_script_text(const std::string& script);

// Whether the six cell values, read back in single precision as "lattice" reads them, make a
// cell whose volume is a positive finite number.
bool cell_closes(const double cell[6]);

}  // namespace dez
