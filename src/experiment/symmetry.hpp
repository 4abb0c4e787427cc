// Space-group operators: "spacegroup" keeps the symbol for the result files, "symm" reads
// operators as twelve numbers, "symt" as texts such as -x y+1/2 -z+1/2, with the texts of
// the inversion partners when the group is centrosymmetric.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_spacegroup(run& r, const char* line, const char* args);
void cmd_symm(run& r, const char* line, const char* args);
void cmd_symt(run& r, const char* line, const char* args);

// Coefficients of x, y and z in an operator text: one row of the rotation.
void rot_parse(const char* text, int coef[3]);
// The fractional translation written in an operator text (0 when there is none).
float trans_parse(run& r, const char* text);
// The text of the same expression for the inversion partner, one character longer.
void invert_string(const char* text, char* inverted);

}  // namespace dez
