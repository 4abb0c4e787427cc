// Le Bail reflection lists: "lebailf" reads a FULLPROF file, "lebailg" a GSAS file, into the
// reflection table, with each peak's Gaussian width and its overlap integrals with itself and
// with the next four reflections of the list.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_lebailf(run& r, const char* line, const char* args);
void cmd_lebailg(run& r, const char* line, const char* args);

}  // namespace dez
