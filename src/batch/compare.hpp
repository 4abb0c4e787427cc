// How far apart two solutions of the same script are: the root-mean-square distance, in
// Angstrom, between the atoms of one asymmetric unit and the nearest atoms of the same element
// of the other, minimised over what leaves the powder pattern unchanged. Each molecule placed by
// the structure program may take its own operator of the group and lattice translation (and any
// atom may match an atom of any molecule, so molecules from the same stored molecule may swap,
// as may atoms that the molecule's own symmetry exchanges); the whole structure takes one
// origin shift that the group permits (the shifts by halves that map the group onto itself,
// and any shift along a polar axis) and may be inverted through the origin.
#pragma once

#include <array>
#include <cstdint>

#include "core/run.hpp"

namespace dez {

struct site {
    int32_t atnumber;
    int32_t mol;    // which placed molecule of the asymmetric unit
    float x, y, z;  // fractional
};

// The atoms a run's last evaluation left, with the molecule each belongs to.
struct solution {
    int32_t nats = 0;
    std::array<site, NATS> sites = {};
};

// The operators and the cell that the comparison needs, taken from a run.
struct group_info {
    int32_t nsym = 0;
    int32_t centrosym = 0;
    std::array<symop, NSYM> ops = {};
    double tocart[3][3] = {};  // fractional to cartesian, Angstrom
};

void take_solution(const run& r, solution& s);
void take_group(const run& r, group_info& g);

// The distance defined above between `a` and the reference `ref`.
double solution_rms(const group_info& g, const solution& a, const solution& ref);
// Whether solution_rms(g, a, ref) <= limit: the same answer, found without the whole minimum
// (the first match within the limit ends the search; most sums of a match beyond it are cut
// short), so that many solutions are sorted into groups quickly.
bool solution_within(const group_info& g, const solution& a, const solution& ref, double limit);

}  // namespace dez
