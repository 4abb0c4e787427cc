// Pictures of a structure: the placed molecules of a run in the unit cell, projected along each
// of the three cell axes, and two structures laid over each other.
//
// A panel along axis k shows the cartesian positions projected onto the plane normal to that
// axis, with the next axis (k + 1) to the right and the normal's cross product with it upwards;
// each panel's group carries its origin in pixels (data-x0, data-y0) and its pixels per
// Angstrom (data-ppa), and each disc its site, operator and cartesian depth, so that a reader
// of the file can map every disc back to the structure.
#pragma once

#include <string>
#include <string_view>

#include "calc/sites.hpp"

namespace dez {

// Atoms of one placed molecule closer than the sum of their covalent radii and this are
// bonded.
constexpr double bond_tolerance = 0.45;  // Angstrom
// Contacts drawn are shorter than the sum of the van der Waals radii less this.
constexpr double contact_margin = 0.5;  // Angstrom

// Covalent radius of atomic number z, Angstrom (1.5 outside the table).
float covalent_radius(int z);

// The molecules of the asymmetric unit (drawn strong) and their copies under every operator
// with the centre of each copy in the cell (drawn pale), bonds, the cell edges and the contacts
// shorter than the sum of the van der Waals radii less contact_margin; the shortest contact in
// the subtitle.
std::string structure_svg(const group_info& g, const solution& s, std::string_view title);

// `moved`, already brought onto `ref` by the operators, shift and inversion that the
// comparison found, over `ref`: the two in two colours, the RMS distance in the subtitle.
std::string overlay_svg(const group_info& g, const solution& ref, const solution& moved, double rms,
                        std::string_view ref_name, std::string_view moved_name,
                        std::string_view title);

}  // namespace dez
