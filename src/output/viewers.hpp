// Input files for the MOLDRAW and SCHAKAL viewers: title, cell, atoms, space-group symbol.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_moldraw(run& r, const char* line, const char* args);
void cmd_schakal(run& r, const char* line, const char* args);
void moldraw_file(run& r, const char* name);
void schakal_file(run& r, const char* name);

}  // namespace dez
