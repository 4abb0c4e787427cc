// Placeholder until the commands are built: each stops the run, naming its command.
#include "output/viewers.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_moldraw(run&, const char*, const char*) { errout("moldraw: command not built yet"); }
void cmd_schakal(run&, const char*, const char*) { errout("schakal: command not built yet"); }

}  // namespace dez
