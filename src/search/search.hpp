// "search": parallel tempering over the parameter vector at a fixed number of evaluations.
// Several replicas of the vector run Metropolis chains at temperatures spaced geometrically
// between a cold and a hot end; neighbours trade their vectors from time to time, so a vector
// that found a good basin while hot sinks to the cold end. Each trial moves one group of
// parameters (a molecule's position, its orientation, or one torsion) by a uniform step whose
// width adapts to keep about a fifth to two fifths of the trials accepted; a few trials redraw
// the group over its whole range, and half the torsion trials turn the root side of the bond
// instead of the listed atoms (the orientation and position make up for it); on request some
// orientation trials turn the molecule about a random axis instead. From time to time the
// best vector is flipped by 180 degrees about a principal axis of a molecule and relaxed alone
// at the cold temperature (a hop); a molecule of near symmetry has false minima that such a
// flip leads out of, which no small step does. The best vector then gets a short polish at a
// low temperature, and ends in curpar with its structure in the atom table, as after
// "anneal". Temperatures are in the units of S.
#pragma once

#include "core/run.hpp"
#include "search/groups.hpp"
#include "search/hops.hpp"
#include "search/ladder.hpp"
#include "search/moves.hpp"
#include "search/search_settings.hpp"
#include "search/turns.hpp"

namespace dez {

void cmd_search(run& r, const char* line, const char* args);

}  // namespace dez
