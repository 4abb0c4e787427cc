// Simulated annealing: Metropolis acceptance over a geometric temperature schedule, every
// temperature restarting from the best vector of the run. "algorithm" picks the move: 1 moves
// every parameter by a random scale, 2 redraws one parameter within its range. Temperatures are
// in the units of S; angle parameters are in degrees, fractional coordinates in cell edges.
#pragma once

#include "core/run.hpp"

namespace dez {

void cmd_algorithm(run& r, const char* line, const char* args);
void cmd_anneal(run& r, const char* line, const char* args);
// Start values: move B (algorithm 2) with jumppar 1, no annealing schedule yet.
void init_search(run& r);

// How a parameter is moved and reduced, by the width of its range in single precision:
// 360 wide (within 0.1) an angle, 1 wide (within 0.001) a fractional coordinate.
enum class parkind { angle, fraction, bounded };
parkind kind_of(const run& r, int i);

// The two moves; each changes trypar, which holds a copy of curpar.
// Move A: one draw for a scale u^(2^jumppar), then one draw per parameter for its step.
void move_a(run& r);
// Move B: one draw for the position, one for its new value within the range.
void move_b(run& r);

// The Metropolis rule for the evaluated trypar against curpar at temperature t: a lower S is
// accepted without a draw (and kept in bestpar when below the best S); otherwise one draw
// decides, with acceptance probability exp(-dS/t).
bool accept_trial(run& r, float t);

// Brings angles of curpar into 0..360 and fractions into 0..1; stops the run when a bounded
// parameter lies outside its range.
void reduce(run& r);

// Mean and standard deviation of the S values of a temperature: the starting S and every
// accepted one, summed in single precision. A variance that rounding makes negative gives 0.
struct temperature_stats {
    int32_t accepted = 0;
    float sum = 0, sumsq = 0;
    void start(float s);
    void add(float s);
    float mean() const;
    double standard_dev() const;
};

}  // namespace dez
