// The parameter vector: "params" declares the parameters and their ranges, "random" draws a
// vector, "enter_p" takes one typed in, "printpars" prints the current one.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_params(run& r, const char* line, const char* args);
void cmd_random(run& r, const char* line, const char* args);
void cmd_enter_p(run& r, const char* line, const char* args);
void cmd_printpars(run& r, const char* line, const char* args);

// Copies positions 0 to npar-1 and the S slot.
void dcopy(const run& r, const parvec& from, parvec& to);
void printpars(run& r, const parvec& v);
// Builds the structure of v and stores its S in v's S slot.
void evaluate(run& r, parvec& v);

}  // namespace dez
