// The CIF file of the current structure for MERCURY and other CIF readers: space group and
// its operators as text, cell, and the atoms of the asymmetric unit with fractional
// coordinates, a fixed Uiso of 0.025 and their occupancies.
#pragma once

#include "core/run.hpp"

namespace dez {

// Longest data block name a CIF reader must accept.
constexpr int CIF_BLOCKNAME = 75;

void cmd_cif(run& r, const char* line, const char* args);
void cif_file(run& r, const char* name);
// The data block name for `title`: every character outside ! to ~ becomes _, at most
// CIF_BLOCKNAME characters, "solution" for an empty title. `name` holds CIF_BLOCKNAME + 1 bytes.
void cif_block_name(const char* title, char* name);

}  // namespace dez
