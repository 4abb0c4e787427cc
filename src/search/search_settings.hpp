// The settings of one "search" line: the evaluation budget, then name=value words, and their
// refusals.
#pragma once

namespace dez {

// Most replicas one search runs.
constexpr int NREPLICA = 32;

// The settings of one "search" line: the evaluation budget, then name=value words.
struct search_settings {
    long evaluations = 0;
    int replicas = 8;
    // Temperatures of the cold and the hot replica; 0 for one found from the problem by the
    // calibration and kept adapting. When both are given the ladder is fixed.
    float tmin = 0, tmax = 0;
    long calibrate = 0;      // evaluations of the calibration (0: a share of the budget)
    int exchange = 8;        // trials of every replica between two exchange rounds
    float redraw = 0.05f;    // share of trials that redraw the group anew
    float root = 0.5f;       // share of torsion trials that turn the root side
    float turn = 0;          // share of orientation trials that turn about any axis
    float crank = 0.2f;      // share of torsion trials that turn two or three torsions of a chain
    int flip = 0;            // hops also turn a torsion by 180 degrees (1) or not (0)
    float bump = 0;          // weight of the packing term in what the search minimises
    long hop = 10000;        // evaluations between two flips of the best vector (0: none)
    long hoplen = 600;       // evaluations of relaxing a flipped vector
    float polish = 0.03f;    // share of the evaluations spent polishing the best vector
    float tpolish = 0.002f;  // temperature of the polish
    long settle = 5000;      // evaluations between two settlings of the coldest vector (0: none)
    long settlelen = 0;      // most evaluations of one settling (0: 60 per parameter)
    int lines = 10;          // progress lines of the report
};

// Reads the budget and the settings; a budget below 2 (one evaluation of the start and one of
// the result), an unknown name or a value that makes no sense stops the run with a message.
search_settings parse_search(const char* args);

}  // namespace dez
