// How densely a script packs the cell: the volume per non-hydrogen atom, about 18 cubic
// Angstrom in organic crystals (from some 12 in salts and close-packed inorganic solids to some
// 25 in open frameworks), tells whether the molecules of the asymmetric unit (Z') are what the
// cell can hold.
#pragma once

#include <string>

namespace dez {

// The volume of a cell a b c alpha beta gamma (Angstrom, degrees), cubic Angstrom.
double cell_volume(const double cell[6]);

// The volume per non-hydrogen atom, given the cell volume, the group's order (its operators,
// centring included), the non-hydrogen atoms of the asymmetric unit and the molecules placed
// there.
double volume_per_atom(double volume, int order, int heavy);

// A sentence saying what is wrong and what was probably meant when the volume per
// non-hydrogen atom lies outside 11 to 30 cubic Angstrom; empty when it lies within.
std::string density_warning(double volume, int order, int heavy, int molecules,
                            const std::string& group);

}  // namespace dez
