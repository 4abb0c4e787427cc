// The packing term of the search: a penalty that grows as atoms of different molecules, or of
// different copies of one molecule, come closer than a share of the sum of their van der Waals
// radii. It runs after every evaluation, so it allocates nothing and looks at the nearest copy
// of each atom only (the difference of fractional coordinates rounded to the nearest lattice
// point, exact in cells near orthogonal). The report's shortest contact comes from
// check_contacts, which is exact in any cell.
#pragma once

#include "calc/contacts.hpp"
#include "calc/sites.hpp"

namespace dez {

// Sum over pairs of atoms other than hydrogen, and each operator of the group (the inversion
// partners included), of (1 - d / (fraction * (r1 + r2)))^2 for a distance d below fraction
// times the sum of their radii; 0 when nothing is that close. A copy of a molecule that puts one
// of its atoms within same_site of an atom of that molecule is the molecule itself (or its
// completion on a special position), and its contacts with the molecule do not count.
// `work` holds the copies; it is large, so the caller makes it once.
struct packing_work {
    float copy[2 * NSYM][NATS][3];
    bool self[NATS][2 * NSYM];
};
double packing_penalty(const group_info& g, const solution& s, double fraction, packing_work& work);

}  // namespace dez
