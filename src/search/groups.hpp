// The groups of parameters that one trial of the search moves together, read from the
// structure program, with what the turns of a torsion's root side and of a whole molecule need.
#pragma once

#include "core/run.hpp"

namespace dez {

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

}  // namespace dez
