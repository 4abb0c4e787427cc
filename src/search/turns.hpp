// Turns of a molecule: the matrix of a right-handed turn about a cartesian axis, the body matrix
// of three "rot_body_var" turns and the angles that give a matrix back.
#pragma once

namespace dez {

// The body matrix of three turns about cartesian axes, applied in order as "rot_body_var" does
// them (angles in degrees), and the angles that give a matrix back. Two turns in a row about
// the same axis have no unique angles: decompose_body returns false for them.
void body_matrix(const int axis[3], const double angle[3], double m[3][3]);
bool decompose_body(const int axis[3], const double m[3][3], double angle[3]);

// Standard right-handed turn by phi degrees about cartesian axis k.
void axis_turn(int k, double phi, double m[3][3]);
// c = a b (c may be a or b).
void mul(const double a[3][3], const double b[3][3], double c[3][3]);
// The inverse of a, false when a is singular.
bool invert(const float a[3][3], double inv[3][3]);

}  // namespace dez
