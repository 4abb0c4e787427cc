// Placeholder until the commands are built: each stops the run, naming its command.
#include "search/anneal.hpp"

#include "driver/errout.hpp"

namespace dez {

void cmd_algorithm(run&, const char*, const char*) { errout("algorithm: command not built yet"); }
void cmd_anneal(run&, const char*, const char*) { errout("anneal: command not built yet"); }

}  // namespace dez
