// Placeholder until the commands are built: each stops the run, naming its command.
#include "builder/structure.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_structure(run&, const char*, const char*) { errout("structure: command not built yet"); }
void cmd_putatoms(run&, const char*, const char*) { errout("putatoms: command not built yet"); }
void putatoms(run&, const parvec&) { errout("putatoms: not built yet"); }

}  // namespace dez
