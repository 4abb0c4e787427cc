// Placeholder until the commands are built: each stops the run, naming its command.
#include "calc/pattern.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_pattern(run&, const char*, const char*) { errout("pattern: command not built yet"); }

}  // namespace dez
