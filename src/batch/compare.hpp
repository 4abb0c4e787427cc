// How far apart two solutions of the same script are: the root-mean-square distance, in
// Angstrom, between the atoms of one asymmetric unit and the nearest atoms of the same element
// of the other, minimised over what leaves the powder pattern unchanged. Each molecule placed by
// the structure program may take its own operator of the group and lattice translation (and any
// atom may match an atom of any molecule, so molecules from the same stored molecule may swap,
// as may atoms that the molecule's own symmetry exchanges); the whole structure takes one
// origin shift that the group permits (the shifts by halves that map the group onto itself,
// and any shift along a polar axis) and may be inverted through the origin.
#pragma once

#include "calc/sites.hpp"

namespace dez {

// The distance defined above between `a` and the reference `ref`.
double solution_rms(const group_info& g, const solution& a, const solution& ref);
// Whether solution_rms(g, a, ref) <= limit: the same answer, found without the whole minimum
// (the first match within the limit ends the search; most sums of a match beyond it are cut
// short), so that many solutions are sorted into groups quickly.
bool solution_within(const group_info& g, const solution& a, const solution& ref, double limit);

}  // namespace dez
