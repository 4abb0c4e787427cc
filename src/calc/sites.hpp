// A structure as its placed molecules: the atoms of the asymmetric unit that a run's last
// evaluation left, each with the molecule of the structure program that placed it, and the
// operators and cell that relate them to their copies. The comparison of runs and the check of
// contacts read structures in this form, so they need nothing of a run but these.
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

// The operators and the cell, taken from a run.
struct group_info {
    int32_t nsym = 0;
    int32_t centrosym = 0;
    std::array<symop, NSYM> ops = {};
    double tocart[3][3] = {};  // fractional to cartesian, Angstrom
};

// One operator in double precision, x' = rot x + trans (fractional).
struct frac_op {
    double rot[3][3];
    double trans[3];
};
constexpr int max_ops = 2 * NSYM;

// Every operator of the group: its own, then, when it is centrosymmetric, their inversion
// partners in the same order; returns how many. Contacts name an operator by this number.
int expand_ops(const group_info& g, frac_op* ops);

// The fractional position of site a under operator o.
void apply(const frac_op& o, const site& a, double y[3]);

void take_solution(const run& r, solution& s);
void take_group(const run& r, group_info& g);

}  // namespace dez
