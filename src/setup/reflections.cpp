// Placeholder until the commands are built: each stops the run, naming its command.
#include "setup/reflections.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_lebailf(run&, const char*, const char*) { errout("lebailf: command not built yet"); }
void cmd_lebailg(run&, const char*, const char*) { errout("lebailg: command not built yet"); }

}  // namespace dez
