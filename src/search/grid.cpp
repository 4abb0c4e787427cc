// Placeholder until the commands are built: each stops the run, naming its command.
#include "search/grid.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_grid(run&, const char*, const char*) { errout("grid: command not built yet"); }

}  // namespace dez
