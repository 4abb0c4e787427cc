// Placeholder until the commands are built: each stops the run, naming its command.
#include "output/pcr.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_fullprofpcr(run&, const char*, const char*) { errout("fullprofpcr: command not built yet"); }

}  // namespace dez
