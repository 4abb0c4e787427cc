// Placeholder until the commands are built: each stops the run, naming its command.
#include "setup/symmetry.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_spacegroup(run&, const char*, const char*) { errout("spacegroup: command not built yet"); }
void cmd_symm(run&, const char*, const char*) { errout("symm: command not built yet"); }
void cmd_symt(run&, const char*, const char*) { errout("symt: command not built yet"); }

}  // namespace dez
