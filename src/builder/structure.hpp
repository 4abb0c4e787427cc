// The structure program: "structure" stores its statement lines and reads them once into a
// list of operations; putatoms() runs that list for one parameter vector, rebuilding the atoms
// of the asymmetric unit from the stored molecules. A build starts at the first operation
// whose inputs (the parameters it reads, the molecule it loads, the cell) differ from those of
// the last build, and takes the state before it from that build: the atoms come out the same,
// bit for bit, as from a build from the first statement.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_structure(run& r, const char* line, const char* args);
void cmd_putatoms(run& r, const char* line, const char* args);
// Reads the stored program (putcmd) into r.prog and forgets the last build.
void compile_structure(run& r);
// Runs the stored program for `v`: atoms and lastatom hold the placed atoms afterwards. A run
// that places fewer than nats atoms stops, since every user of the table reads nats entries.
// Every refusal of a statement comes at the statement, as putatoms_text() gives it.
void putatoms(run& r, const parvec& v);
// The same build read from the statement text, line by line, from the first: the reference
// that the tests and the benchmark hold putatoms() against.
void putatoms_text(run& r, const parvec& v);

}  // namespace dez
