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

namespace dez {

void cmd_search(run& r, const char* line, const char* args);

// Most replicas one search runs.
constexpr int NREPLICA = 32;

// The settings of one "search" line: the evaluation budget, then name=value words.
struct search_settings {
    long evaluations = 0;
    int replicas = 8;
    float tmin = 0.005f, tmax = 0.1f;  // temperatures of the cold and the hot replica
    int exchange = 8;                  // trials of every replica between two exchange rounds
    float redraw = 0.05f;              // share of trials that redraw the group anew
    float root = 0.5f;                 // share of torsion trials that turn the root side
    float turn = 0;                    // share of orientation trials that turn about any axis
    long hop = 10000;                  // evaluations between two flips of the best vector (0: none)
    long hoplen = 600;                 // evaluations of relaxing a flipped vector
    float polish = 0.03f;              // share of the evaluations spent polishing the best vector
    float tpolish = 0.002f;            // temperature of the polish
    int lines = 10;                    // progress lines of the report
};

// Reads the budget and the settings; a budget below 2 (one evaluation of the start and one of
// the result), an unknown name or a value that makes no sense stops the run with a message.
search_settings parse_search(const char* args);

// One torsion of the structure program, with what turning its root side needs: the
// orientation (three "rot_body_var" after every torsion of the block) and the position (one
// "putmol" with three parameters) of its molecule.
struct torsion_move {
    int par = -1;         // vector position of the torsion angle
    int i1 = 0, i2 = 0;   // the bond, atom numbers of the work copy from 1
    bool root = false;    // the root side can be turned
    int atom0 = 0;        // index in the atom table of the molecule's first atom
    int orient[3] = {};   // vector positions of the three body angles, in program order
    int axis[3] = {};     // their axes, 0 to 2 for x, y, z
    float fixed[3] = {};  // the fixed part of the position
    int pos[3] = {};      // signed parameter numbers of the position, as "putmol" has them
};

// A molecule's orientation as three "rot_body_var" of their own: its trials may turn it about
// any axis, the angles found anew. A flip turns it by 180 degrees about one of the principal
// axes of its stored atoms (hydrogen left out) through their centre; with one "putmol" of three
// position parameters the centre stays where it was, otherwise the flip is about the origin of
// the molecule's frame.
struct body_move {
    int orient[3] = {};
    int axis[3] = {};
    double axes[3][3] = {};  // the principal axes, one a row, in the molecule's frame
    double centre[3] = {};   // the centre of the stored atoms in that frame
    bool placed = false;     // the position below moves the centre back
    float fixed[3] = {};
    int pos[3] = {};
};

// The groups that one trial moves together, read from the structure program: the position
// parameters of each "putmol", the body angles of each molecule, each torsion on its own, and
// every parameter the program does not name on its own.
struct search_groups {
    int ngroups = 0;
    int first[NPAR + 1] = {};  // group g holds members[first[g]] to members[first[g + 1] - 1]
    int members[NPAR] = {};
    int torsion[NPAR] = {};  // per group: its entry of tors, or -1
    torsion_move tors[NPAR];
    int ntors = 0;
    int body[NPAR] = {};  // per group: its entry of bodies, or -1
    body_move bodies[NPAR];
    int nbodies = 0;
};
void find_groups(run& r, search_groups& g);

// The body matrix of three turns about cartesian axes, applied in order as "rot_body_var" does
// them (angles in degrees), and the angles that give a matrix back. Two turns in a row about
// the same axis have no unique angles: decompose_body returns false for them.
void body_matrix(const int axis[3], const double angle[3], double m[3][3]);
bool decompose_body(const int axis[3], const double m[3][3], double angle[3]);

// Turns the molecule of b in x by 180 degrees about its principal axis k (0 for the axis of
// least spread) through the centre of its atoms, into trial. Uses no draws. False when the
// angles of the new orientation cannot be found.
bool body_flip(run& r, const body_move& b, const parvec& x, int k, parvec& trial);

// What a trial did, for the width adaptation and the tests.
enum class trial_kind { step, redraw, root, turn };

// Proposes a trial from x into `trial`, drawing from the run's generator: one draw picks the
// group, one decides on a redraw; a torsion draws once more for the root side; then one draw
// per parameter moved (a redraw or a step of width[i] times the range width, uniform in
// [-w, w)). An orientation draws once more for a turn about an axis, then three times for the
// axis and the angle. Angles and fractions wrap into their range, bounded parameters reflect into
// it. A root-side turn builds the structure of x (putatoms) to find the bond.
trial_kind propose(run& r, const search_groups& g, const search_settings& s, const float* width,
                   const parvec& x, parvec& trial, int& group);

}  // namespace dez
