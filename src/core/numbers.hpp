// The program's numeric constants, each with its derivation. Every literal that the results
// depend on is written here once, with the digits the computations have always used.
#pragma once

namespace dez {

// Degrees per radian (180/pi), as every angle conversion of the program uses it.
constexpr double deg_per_rad = 57.29577951;
// Twice that (360/pi): theta in radians from 2theta in degrees in one division.
constexpr double deg2_per_rad = 114.59155902;
static_assert(2 * deg_per_rad == deg2_per_rad, "a doubled divisor rounds the same");
// A full cycle in radians (2 pi), to the digits of the cosine table.
constexpr double two_pi = 6.283185307;
// 2^31: the generator's integers run from 0 to 2^31 - 1, so next() / two_31 is uniform in
// [0, 1); and a double of magnitude below it converts to an int without overflow.
constexpr double two_31 = 2147483648.0;

}  // namespace dez
