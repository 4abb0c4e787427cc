// Placeholder until the commands are built: each stops the run, naming its command.
#include "output/coords.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_fullprofcoords(run&, const char*, const char*) { errout("fullprofcoords: command not built yet"); }
void cmd_gsas(run&, const char*, const char*) { errout("gsas: command not built yet"); }

}  // namespace dez
