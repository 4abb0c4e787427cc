// The parameter vector: "params" declares the parameters and their ranges, "random" draws a
// vector, "enter_p" takes one typed in, "printpars" prints the current one.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_params(run& r, const char* line, const char* args);
void cmd_random(run& r, const char* line, const char* args);
void cmd_enter_p(run& r, const char* line, const char* args);
void cmd_printpars(run& r, const char* line, const char* args);

}  // namespace dez
