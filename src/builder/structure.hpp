// The structure program: "structure" stores its statement lines, putatoms() runs them for one
// parameter vector, rebuilding the atoms of the asymmetric unit from the stored molecules.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_structure(run& r, const char* line, const char* args);
void cmd_putatoms(run& r, const char* line, const char* args);
// Runs the stored program for `v`: atoms and lastatom hold the placed atoms afterwards. A run
// that places fewer than nats atoms stops, since every user of the table reads nats entries.
void putatoms(run& r, const parvec& v);

}  // namespace dez
