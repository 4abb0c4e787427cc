// Placeholder until the commands are built: each stops the run, naming its command.
#include "output/cif.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_cif(run&, const char*, const char*) { errout("cif: command not built yet"); }

}  // namespace dez
