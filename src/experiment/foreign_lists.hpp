// Reflection lists that other programs write today, told apart by their first lines (never by
// guessing from numbers): FullProf's Le Bail phase file (CODFILn.hkl) and its list written with
// Hkl=1, GSAS-II's reflection list as CSV and as text. "lebailf" and "lebailg" refuse them, and
// `dezidero import` converts them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dez {

enum class foreign_layout { none, fullprof_phase, fullprof_hkl, gsas2_csv, gsas2_text };

// The layout named for a user: "a FullProf Le Bail phase file (CODFILn.hkl)" and so on.
const char* layout_name(foreign_layout l);
// The layouts known, one per line, for the message that refuses an unknown file.
const char* known_layouts();

// The layout whose header the first lines of a file carry (up to the first dozen are looked
// at), or none.
foreign_layout recognise_layout(const std::vector<std::string>& first_lines);
// The same from the first lines of `f`, which is rewound afterwards.
foreign_layout recognise_file(std::FILE* f);

// The words of `s` split at blanks and tabs.
std::vector<std::string> split_blanks(const std::string& s);

}  // namespace dez
