// Rotations of the work copy, in single precision: torsions about a bond ("rot_axis", right
// hand rule about atom 1 -> atom 2) and turns of the whole molecule about a cartesian axis
// ("rot_body_fix" by a fixed angle, "rot_body_var" by a parameter). Angles in degrees.
#pragma once

#include "core/run.hpp"

// Put before a loop that reads and writes apart (no store changes a later load): the
// compiler vectorises it with no run-time check for overlap.
#if defined(__clang__)
#define DEZ_APART _Pragma("clang loop vectorize(assume_safety)")
#else
#define DEZ_APART _Pragma("GCC ivdep")
#endif

namespace dez {

// The statements as written: each reads its argument text. Atom numbers address the r.nwksp
// atoms of the work copy, from 1.
void rot_axis(run& r, const char* args, const parvec& v);
void rot_body_fix(run& r, const char* args, int n);
void rot_body_var(run& r, const char* args, int n, const parvec& v);

// The same statements read once (structure.cpp compiles them): the same checks and the same
// arithmetic, in the same order, on numbers instead of words.
// They turn the coordinates of the build's current entry (structure.cpp keeps the work copy
// there while a build runs): a torsion into entry e, a body rotation into entry i, which
// becomes the current one; `as` keeps the operation's last angles with their cosines and sines
// from build to build, `f` the torsion's frame.
void run_rot_axis(run& r, const putop& op, const parvec& v, kept_builds::angles2& as,
                  kept_builds::frame& f, int e);
void run_rot_body_var(run& r, const putop& op, const parvec& v, kept_builds::angles2& as, int i);
// The axis of a body rotation from the first character of its word: 0 x, 1 y, 2 z (either
// case), -1 any other.
int axis_index(const char* word);
// The matrix that turns about axis k by theta degrees, clockwise seen from the axis's
// positive end.
void body_matrix(int k, float theta, float rm[3][3]);
// Applies rm to work-copy atoms n down to 1; turn_body_axes to atoms 1 to n of the build's
// current entry, written to entry i, which becomes the current one; each atom on its own, so
// that the order makes no difference.
void turn_body(run& r, const float rm[3][3], int n);
void turn_body_axes(kept_builds& b, int i, const float rm[3][3], int n);

// Normalises v in place; 0 (v unchanged) when its squared length is below 1e-10.
int norm_vec(float v[3]);
// Fills rows 2 and 3 of a frame whose first row is a unit vector u: u, v, w orthonormal, w = u x v.
void setup_rot(float frame[3][3]);

}  // namespace dez
