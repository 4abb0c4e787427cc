// Placeholder until the commands are built: each stops the run, naming its command.
#include "setup/molecule.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_molecule(run&, const char*, const char*) { errout("molecule: command not built yet"); }

}  // namespace dez
