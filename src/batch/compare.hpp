// How far apart two solutions of the same script are: the root-mean-square distance, in
// Angstrom, between the atoms of one asymmetric unit and the nearest atoms of the same element
// of the other, minimised over what leaves the powder pattern unchanged. Each molecule placed by
// the structure program may take its own operator of the group and lattice translation (and any
// atom may match an atom of any molecule, so molecules from the same stored molecule may swap,
// as may atoms that the molecule's own symmetry exchanges); the whole structure takes one
// origin shift that the group permits (the shifts by halves that map the group onto itself,
// and any shift along a polar axis) and may be inverted through the origin.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "calc/sites.hpp"

namespace dez {

// The distance defined above between `a` and the reference `ref`.
double solution_rms(const group_info& g, const solution& a, const solution& ref);

// Many comparisons in one group: what they need of the group (its operators with their
// inversion partners, its polar axes, its permitted origin shifts) worked out once.
struct group_form;
class solution_comparer {
public:
    explicit solution_comparer(const group_info& g);
    ~solution_comparer();
    solution_comparer(const solution_comparer&) = delete;
    solution_comparer& operator=(const solution_comparer&) = delete;
    // solution_rms(g, a, ref).
    double rms(const solution& a, const solution& ref) const;
    // Whether rms(a, ref) <= limit: the same answer, found without the whole minimum (the first
    // match within the limit ends the search; most sums of a match beyond it are cut short).
    bool within(const solution& a, const solution& ref, double limit) const;

private:
    const group_info& g_;
    std::unique_ptr<group_form> form_;
};

// The same distance with the mapping that gives it: the inversion and origin shift of the whole
// structure (x -> sign x + shift), then the operator each molecule of `a` takes, in the order
// the group lists them with each one's inversion partner after it; and `a` moved by all that,
// each atom on the lattice image nearest its partner in `ref`.
struct solution_match {
    double rms = 0;
    int32_t sign = 1;
    double shift[3] = {};
    std::vector<int32_t> op_of_molecule;
    solution moved;
};
solution_match match_solutions(const group_info& g, const solution& a, const solution& ref);

}  // namespace dez
