#include "batch/compare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace dez {

namespace {

struct op {
    double rot[3][3];
    double trans[3];
};

struct vec {
    double v[3];
};

vec apply(const op& o, const vec& x) {
    vec y;
    for (int i = 0; i < 3; ++i)
        y.v[i] = o.trans[i] + o.rot[i][0] * x.v[0] + o.rot[i][1] * x.v[1] + o.rot[i][2] * x.v[2];
    return y;
}

double frac_part_distance(double d) { return d - std::floor(d + 0.5); }

// Squared distance between two fractional points over the lattice translations: after the
// reduction into half a cell, the nearest image is the difference or its neighbour towards the
// origin along each edge.
double dist2(const group_info& g, const vec& a, const vec& b) {
    double d[3];
    for (int i = 0; i < 3; ++i) d[i] = frac_part_distance(a.v[i] - b.v[i]);
    double best = std::numeric_limits<double>::infinity();
    for (int n0 = 0; n0 < 2; ++n0)
        for (int n1 = 0; n1 < 2; ++n1)
            for (int n2 = 0; n2 < 2; ++n2) {
                const double x[3] = {d[0] - (n0 ? (d[0] > 0 ? 1 : -1) : 0),
                                     d[1] - (n1 ? (d[1] > 0 ? 1 : -1) : 0),
                                     d[2] - (n2 ? (d[2] > 0 ? 1 : -1) : 0)};
                double s = 0;
                for (int i = 0; i < 3; ++i) {
                    const double c =
                        g.tocart[i][0] * x[0] + g.tocart[i][1] * x[1] + g.tocart[i][2] * x[2];
                    s += c * c;
                }
                best = std::min(best, s);
            }
    return best;
}

bool same_mod1(double a, double b) { return std::fabs(frac_part_distance(a - b)) < 1e-3; }

// Every operator of the group, the inversion partners of a centrosymmetric one included.
std::vector<op> all_ops(const group_info& g) {
    std::vector<op> ops;
    for (int s = 0; s < g.nsym; ++s)
        for (int sign = 1; sign >= (g.centrosym ? -1 : 1); sign -= 2) {
            op o;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) o.rot[i][j] = sign * g.ops[s].rot[i][j];
                o.trans[i] = sign * g.ops[s].trans[i];
            }
            ops.push_back(o);
        }
    return ops;
}

// Whether (rot, trans) is an operator of the group, translations taken modulo the lattice.
bool in_group(const std::vector<op>& ops, const double rot[3][3], const double trans[3]) {
    for (const op& o : ops) {
        bool same = true;
        for (int i = 0; i < 3 && same; ++i) {
            for (int j = 0; j < 3; ++j) same = same && std::fabs(o.rot[i][j] - rot[i][j]) < 1e-6;
            same = same && same_mod1(o.trans[i], trans[i]);
        }
        if (same) return true;
    }
    return false;
}

// Whether x -> sign x + t maps the group onto itself: every (R, s) goes to
// (R, sign s + t - R t), which must be an operator again.
bool permitted(const std::vector<op>& ops, int sign, const double t[3]) {
    for (const op& o : ops) {
        double trans[3];
        for (int i = 0; i < 3; ++i)
            trans[i] = sign * o.trans[i] + t[i] -
                       (o.rot[i][0] * t[0] + o.rot[i][1] * t[1] + o.rot[i][2] * t[2]);
        if (!in_group(ops, o.rot, trans)) return false;
    }
    return true;
}

struct matcher {
    const group_info& g;
    const std::vector<op>& ops;
    const solution& a;
    const solution& ref;

    // Sum of squared distances of the moved solution to the reference: each molecule takes the
    // operator that suits it best, each atom the nearest reference atom of its element. A sum
    // that goes beyond `bound` is not finished: infinity is returned for it. The sums below it are
    // formed in the same order whatever the bound, so they are the same doubles.
    double cost(int sign, const double shift[3], double bound) const {
        double total = 0;
        int i = 0;
        while (i < a.nats) {
            int end = i;
            while (end < a.nats && a.sites[end].mol == a.sites[i].mol) ++end;
            double best = std::numeric_limits<double>::infinity();
            for (const op& o : ops) {
                double sum = 0;
                for (int k = i; k < end && sum < best && total + sum <= bound; ++k)
                    sum += nearest(o, sign, shift, k);
                best = std::min(best, sum);
            }
            // Every operator's sum, added to the total, went beyond the bound (sums only grow).
            if (!(total + best <= bound)) return std::numeric_limits<double>::infinity();
            total += best;
            i = end;
        }
        return total;
    }
    double nearest(const op& o, int sign, const double shift[3], int k) const {
        const site& s = a.sites[k];
        const vec moved =
            apply(o, {{sign * s.x + shift[0], sign * s.y + shift[1], sign * s.z + shift[2]}});
        double d = std::numeric_limits<double>::infinity();
        for (int j = 0; j < ref.nats; ++j) {
            const site& b = ref.sites[j];
            if (b.atnumber == s.atnumber) d = std::min(d, dist2(g, moved, {{b.x, b.y, b.z}}));
        }
        return d;
    }
};

// The least sum of squared distances over the permitted origin shifts and the inversion (the
// square of solution_rms times the atom count). With limit < 0 it is the least sum itself. With
// a limit, only whether sqrt(sum / nats) <= limit counts: the search ends at the first match
// that gives it, and without a free axis a sum is cut off once it is clearly beyond the limit
// (at the square of the limit times the atom count, and a margin far above any rounding), the
// answer unchanged. With a free axis the best match is refined from the best anchored one, so
// every anchored match is summed up to the best so far.
}  // namespace

// What every comparison in one group needs of it, worked out once.
struct group_form {
    std::vector<op> ops;
    // Axes along which every rotation leaves the origin free (polar axes).
    bool free_axis[3] = {};
    bool any_free = false;
    // Whether x -> sign x + the shift by halves t maps the group onto itself ([0]: sign +1).
    bool allowed[2][8] = {};
    explicit group_form(const group_info& g) : ops(all_ops(g)) {
        for (int c = 0; c < 3; ++c) {
            free_axis[c] = true;
            for (const op& o : ops)
                for (int i = 0; i < 3; ++i)
                    free_axis[c] = free_axis[c] && std::fabs(o.rot[i][c] - (i == c ? 1 : 0)) < 1e-6;
            any_free = any_free || free_axis[c];
        }
        for (int sign = 1; sign >= -1; sign -= 2)
            for (int t = 0; t < 8; ++t) {
                const double shift[3] = {t & 1 ? 0.5 : 0.0, t & 2 ? 0.5 : 0.0, t & 4 ? 0.5 : 0.0};
                allowed[sign > 0 ? 0 : 1][t] = permitted(ops, sign, shift);
            }
    }
};

namespace {

double least_cost(const group_info& g, const group_form& f, const solution& a, const solution& ref,
                  double limit, int& best_sign, double best_shift[3]) {
    best_sign = 0;
    const std::vector<op>& ops = f.ops;
    if (a.nats == 0 || ops.empty()) return std::numeric_limits<double>::infinity();
    const matcher m{g, ops, a, ref};
    const bool* free_axis = f.free_axis;
    const bool any_free = f.any_free;
    // The atom of the rarest element of the reference anchors the free shifts.
    int anchor = 0, fewest = NATS + 1;
    for (int k = 0; k < a.nats; ++k) {
        int n = 0;
        for (int j = 0; j < ref.nats; ++j) n += ref.sites[j].atnumber == a.sites[k].atnumber;
        if (n > 0 && n < fewest) fewest = n, anchor = k;
    }

    const double ceiling = limit > 0 && !any_free ? limit * limit * a.nats * (1 + 1e-6)
                                                  : std::numeric_limits<double>::infinity();
    const auto enough = [&](double c) { return limit >= 0 && std::sqrt(c / a.nats) <= limit; };
    double best = std::numeric_limits<double>::infinity();
    for (int sign = 1; sign >= -1; sign -= 2)
        for (int t = 0; t < 8; ++t) {
            double shift[3] = {t & 1 ? 0.5 : 0.0, t & 2 ? 0.5 : 0.0, t & 4 ? 0.5 : 0.0};
            if (!f.allowed[sign > 0 ? 0 : 1][t]) continue;
            if (!any_free) {
                if (const double c = m.cost(sign, shift, std::min(best, ceiling)); c < best) {
                    best = c;
                    best_sign = sign;
                    std::copy(shift, shift + 3, best_shift);
                    if (enough(best)) return best;
                }
                continue;
            }
            // Along the free axes, try the shifts that put the anchor atom on a reference atom
            // of its element under some operator; the shift commutes with every operator.
            const site& s = a.sites[anchor];
            for (const op& o : ops)
                for (int j = 0; j < ref.nats; ++j) {
                    const site& b = ref.sites[j];
                    if (b.atnumber != s.atnumber) continue;
                    const vec moved = apply(
                        o, {{sign * s.x + shift[0], sign * s.y + shift[1], sign * s.z + shift[2]}});
                    const double target[3] = {b.x, b.y, b.z};
                    double u[3];
                    for (int i = 0; i < 3; ++i)
                        u[i] = shift[i] + (free_axis[i] ? target[i] - moved.v[i] : 0.0);
                    const double c = m.cost(sign, u, best);
                    if (c < best) {
                        best = c;
                        best_sign = sign;
                        std::copy(u, u + 3, best_shift);
                        if (enough(best)) return best;
                    }
                }
        }
    // The anchor atom need not sit exactly on its partner: refine the free shift of the best
    // match by steps along each free axis, halving them down to a thousandth of the cell.
    if (any_free && best_sign != 0)
        for (double step = 0.02; step > 0.001; step /= 2)
            for (bool better = true; better;) {
                better = false;
                for (int i = 0; i < 3; ++i)
                    for (const double dir : {step, -step}) {
                        if (!free_axis[i]) continue;
                        double u[3] = {best_shift[0], best_shift[1], best_shift[2]};
                        u[i] += dir;
                        if (const double c = m.cost(best_sign, u, best); c < best) {
                            best = c;
                            std::copy(u, u + 3, best_shift);
                            better = true;
                        }
                    }
            }
    return best;
}

}  // namespace

solution_comparer::solution_comparer(const group_info& g)
    : g_(g), form_(std::make_unique<group_form>(g)) {}
solution_comparer::~solution_comparer() = default;

double solution_comparer::rms(const solution& a, const solution& ref) const {
    if (a.nats == 0) return std::numeric_limits<double>::infinity();
    int sign = 0;
    double shift[3] = {};
    return std::sqrt(least_cost(g_, *form_, a, ref, -1, sign, shift) / a.nats);
}

bool solution_comparer::within(const solution& a, const solution& ref, double limit) const {
    if (a.nats == 0) return false;
    int sign = 0;
    double shift[3] = {};
    return std::sqrt(least_cost(g_, *form_, a, ref, limit, sign, shift) / a.nats) <= limit;
}

double solution_rms(const group_info& g, const solution& a, const solution& ref) {
    return solution_comparer(g).rms(a, ref);
}

solution_match match_solutions(const group_info& g, const solution& a, const solution& ref) {
    solution_match out;
    const group_form form(g);
    const std::vector<op>& ops = form.ops;
    int sign = 0;
    double shift[3] = {};
    const double best = least_cost(g, form, a, ref, -1, sign, shift);
    out.rms = std::sqrt(best / a.nats);
    out.moved = a;
    if (sign == 0) return out;
    out.sign = sign;
    std::copy(shift, shift + 3, out.shift);
    const matcher m{g, ops, a, ref};
    // Each molecule under the operator that suits it best, each atom then moved by the lattice
    // translation that brings it next to the nearest reference atom of its element.
    int i = 0;
    while (i < a.nats) {
        int end = i;
        while (end < a.nats && a.sites[end].mol == a.sites[i].mol) ++end;
        double low = std::numeric_limits<double>::infinity();
        std::size_t pick = 0;
        for (std::size_t o = 0; o < ops.size(); ++o) {
            double sum = 0;
            for (int k = i; k < end && sum < low; ++k) sum += m.nearest(ops[o], sign, shift, k);
            if (sum < low) low = sum, pick = o;
        }
        for (int k = i; k < end; ++k) {
            const site& s = a.sites[k];
            const vec moved = apply(
                ops[pick], {{sign * s.x + shift[0], sign * s.y + shift[1], sign * s.z + shift[2]}});
            double d = std::numeric_limits<double>::infinity();
            vec to = moved;
            for (int j = 0; j < ref.nats; ++j) {
                const site& b = ref.sites[j];
                if (b.atnumber != s.atnumber) continue;
                const vec target{{b.x, b.y, b.z}};
                if (const double e = dist2(g, moved, target); e < d) {
                    d = e;
                    to = target;
                }
            }
            // The image of the moved atom nearest its partner (within half a cell each way).
            site& out_site = out.moved.sites[k];
            out_site.x = static_cast<float>(to.v[0] + frac_part_distance(moved.v[0] - to.v[0]));
            out_site.y = static_cast<float>(to.v[1] + frac_part_distance(moved.v[1] - to.v[1]));
            out_site.z = static_cast<float>(to.v[2] + frac_part_distance(moved.v[2] - to.v[2]));
        }
        out.op_of_molecule.push_back(static_cast<int32_t>(pick));
        i = end;
    }
    return out;
}

}  // namespace dez
