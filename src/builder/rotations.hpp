// Rotations of the work copy, in single precision: torsions about a bond ("rot_axis", right
// hand rule about atom 1 -> atom 2) and turns of the whole molecule about a cartesian axis
// ("rot_body_fix" by a fixed angle, "rot_body_var" by a parameter). Angles in degrees.
#pragma once

#include "core/run.hpp"

namespace dez {

// Atom numbers address the r.nwksp atoms of the work copy, from 1.
void rot_axis(run& r, const char* args, const parvec& v);
void rot_body_fix(run& r, const char* args, int n);
void rot_body_var(run& r, const char* args, int n, const parvec& v);
// Normalises v in place; 0 (v unchanged) when its squared length is below 1e-10.
int norm_vec(float v[3]);
// Fills rows 2 and 3 of a frame whose first row is a unit vector u: u, v, w orthonormal, w = u x v.
void setup_rot(float frame[3][3]);

}  // namespace dez
