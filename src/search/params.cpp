// Placeholder until the commands are built: each stops the run, naming its command.
#include "search/params.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_params(run&, const char*, const char*) { errout("params: command not built yet"); }
void cmd_random(run&, const char*, const char*) { errout("random: command not built yet"); }
void cmd_enter_p(run&, const char*, const char*) { errout("enter_p: command not built yet"); }
void cmd_printpars(run&, const char*, const char*) { errout("printpars: command not built yet"); }

}  // namespace dez
