// Simulated annealing: Metropolis acceptance over a geometric temperature schedule, every
// temperature restarting from the best vector of the run. "algorithm" picks the move.
#pragma once

#include "driver/run.hpp"

namespace dez {

void cmd_algorithm(run& r, const char* line, const char* args);
void cmd_anneal(run& r, const char* line, const char* args);

}  // namespace dez
