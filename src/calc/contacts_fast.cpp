// The packing penalty: every heavy atom put under every operator once, then each pair measured
// against the nearest copy.
#include "calc/contacts_fast.hpp"

#include <cmath>
#include <cstring>

namespace dez {

namespace {

// Equals the operator dimension of copy and self in packing_work, so a group with more operators
// is turned away before either is indexed.
constexpr int most_ops = 2 * NSYM;

// Squared length of the fractional difference d after tocart turns it into Cartesian axes; left
// squared so that the root is taken only for pairs that add to the penalty.
double cart_length2(const group_info& g, const double d[3]) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double c = g.tocart[i][0] * d[0] + g.tocart[i][1] * d[1] + g.tocart[i][2] * d[2];
        s += c * c;
    }
    return s;
}

}  // namespace

double packing_penalty(const group_info& g, const solution& s, double fraction,
                       packing_work& work) {
    const int nops = g.nsym * (g.centrosym ? 2 : 1);
    if (nops <= 0 || nops > most_ops || s.nats <= 0) return 0;
    // Copies of molecule m under operator o (with the rounded translation of the copy of an
    // atom that lands on an atom of m) that are m itself: marked per molecule and operator.
    auto& copy = work.copy;
    auto& self = work.self;
    // The loop below only ever sets flags, so those of the previous call must be cleared first.
    std::memset(self, 0, sizeof self);
    for (int o = 0; o < nops; ++o) {
        const symop& op = g.ops[o % g.nsym];
        // The second half of the operators reuses the first and negates the whole position,
        // translation included: with nsym 4, o = 5 is operator 1 inverted through the origin.
        const double sign = o >= g.nsym ? -1 : 1;
        for (int k = 0; k < s.nats; ++k) {
            const site& a = s.sites[k];
            const double x[3] = {a.x, a.y, a.z};
            for (int i = 0; i < 3; ++i)
                copy[o][k][i] =
                    static_cast<float>(sign * (op.trans[i] + op.rot[i][0] * x[0] +
                                               op.rot[i][1] * x[1] + op.rot[i][2] * x[2]));
        }
    }
    const double same2 = same_site * same_site;
    for (int o = 0; o < nops; ++o)
        for (int k = 0; k < s.nats; ++k) {
            const site& a = s.sites[k];
            const int m = a.mol >= 0 && a.mol < NATS ? a.mol : 0;
            if (self[m][o]) continue;
            // l also runs over k itself, so an identity operator is marked at once and distances
            // within a molecule stay out of the penalty.
            for (int l = 0; l < s.nats; ++l) {
                if (s.sites[l].mol != a.mol) continue;
                const site& b = s.sites[l];
                double d[3] = {copy[o][k][0] - double(b.x), copy[o][k][1] - double(b.y),
                               copy[o][k][2] - double(b.z)};
                // Brings each component to within half a cell: 0.95 - 0.05 = 0.9 becomes -0.1.
                for (double& v : d) v -= std::nearbyint(v);
                if (cart_length2(g, d) < same2) {
                    self[m][o] = true;
                    break;
                }
            }
        }
    double penalty = 0;
    for (int i = 0; i < s.nats; ++i) {
        const site& a = s.sites[i];
        if (a.atnumber <= 1) continue;
        // j covers every site, i included, so an atom also meets its own copies and two different
        // sites are visited in both orders.
        for (int j = 0; j < s.nats; ++j) {
            const site& b = s.sites[j];
            if (b.atnumber <= 1) continue;
            const int m = b.mol >= 0 && b.mol < NATS ? b.mol : 0;
            const double limit = fraction * contact_sum(a.atnumber, b.atnumber);
            for (int o = 0; o < nops; ++o) {
                // The flag bars only the molecule's own copy; other molecules under the same
                // operator still count.
                if (a.mol == b.mol && self[m][o]) continue;
                double d[3] = {copy[o][j][0] - double(a.x), copy[o][j][1] - double(a.y),
                               copy[o][j][2] - double(a.z)};
                for (double& v : d) v -= std::nearbyint(v);
                const double d2 = cart_length2(g, d);
                // A limit of 0 always leaves here, so the division below never sees it.
                if (d2 >= limit * limit) continue;
                // With limit 3.0 and distance 2.4, t is 0.2 and the pair adds 0.04; coinciding
                // atoms add 1.
                const double t = 1 - std::sqrt(d2) / limit;
                penalty += t * t;
            }
        }
    }
    return penalty;
}

}  // namespace dez
