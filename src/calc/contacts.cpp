#include "calc/contacts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gemmi/elem.hpp>

namespace dez {

namespace {

// clang-format off
constexpr float vdw_table[] = {
    /*X*/  1.00f,
    /*H*/  1.20f, /*He*/ 1.40f,
    /*Li*/ 1.82f, /*Be*/ 1.53f, /*B*/  1.92f, /*C*/ 1.70f, /*N*/ 1.55f,
    /*O*/  1.52f, /*F*/  1.47f, /*Ne*/ 1.54f,
    /*Na*/ 2.27f, /*Mg*/ 1.73f, /*Al*/ 1.84f, /*Si*/ 2.10f, /*P*/ 1.80f,
    /*S*/  1.80f, /*Cl*/ 1.75f, /*Ar*/ 1.88f,
    /*K*/  2.75f, /*Ca*/ 2.31f, /*Sc*/ 2.11f, /*Ti*/ 1.95f, /*V*/  1.06f,
    /*Cr*/ 1.13f, /*Mn*/ 1.19f, /*Fe*/ 1.26f, /*Co*/ 1.13f, /*Ni*/ 1.63f,
    /*Cu*/ 1.40f, /*Zn*/ 1.39f, /*Ga*/ 1.87f, /*Ge*/ 2.11f, /*As*/ 1.85f,
    /*Se*/ 1.90f, /*Br*/ 1.85f, /*Kr*/ 2.02f,
    /*Rb*/ 3.03f, /*Sr*/ 2.49f, /*Y*/  1.61f, /*Zr*/ 1.42f, /*Nb*/ 1.33f,
    /*Mo*/ 1.75f, /*Tc*/ 2.00f, /*Ru*/ 1.20f, /*Rh*/ 1.22f, /*Pd*/ 1.63f,
    /*Ag*/ 1.72f, /*Cd*/ 1.58f, /*In*/ 1.93f, /*Sn*/ 2.17f, /*Sb*/ 2.06f,
    /*Te*/ 2.06f, /*I*/  1.98f, /*Xe*/ 2.16f,
    /*Cs*/ 3.43f, /*Ba*/ 2.68f, /*La*/ 1.83f, /*Ce*/ 1.86f, /*Pr*/ 1.62f,
    /*Nd*/ 1.79f, /*Pm*/ 1.76f, /*Sm*/ 1.74f, /*Eu*/ 1.96f, /*Gd*/ 1.69f,
    /*Tb*/ 1.66f, /*Dy*/ 1.63f, /*Ho*/ 1.61f, /*Er*/ 1.59f, /*Tm*/ 1.57f,
    /*Yb*/ 1.54f, /*Lu*/ 1.53f, /*Hf*/ 1.40f, /*Ta*/ 1.22f, /*W*/  1.26f,
    /*Re*/ 1.30f, /*Os*/ 1.58f, /*Ir*/ 1.22f, /*Pt*/ 1.75f, /*Au*/ 1.66f,
    /*Hg*/ 1.55f, /*Tl*/ 1.96f, /*Pb*/ 2.02f, /*Bi*/ 2.07f, /*Po*/ 1.97f,
    /*At*/ 2.02f, /*Rn*/ 2.20f,
    /*Fr*/ 3.48f, /*Ra*/ 2.83f, /*Ac*/ 2.12f, /*Th*/ 1.84f, /*Pa*/ 1.60f,
    /*U*/  1.86f,
};
// clang-format on
constexpr int vdw_count = sizeof(vdw_table) / sizeof(vdw_table[0]);

double length(const group_info& g, const double d[3]) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double c = g.tocart[i][0] * d[0] + g.tocart[i][1] * d[1] + g.tocart[i][2] * d[2];
        s += c * c;
    }
    return std::sqrt(s);
}

// A copy of a molecule (operator and lattice translation) that puts one of its atoms where that
// atom already is: the molecule itself, or its completion on a special position.
struct self_copy {
    int32_t mol, op;
    int32_t shift[3];
};

std::vector<self_copy> self_copies(const group_info& g, const solution& s, const frac_op* ops,
                                   int nops) {
    std::vector<self_copy> found;
    for (int k = 0; k < s.nats; ++k) {
        const site& a = s.sites[static_cast<std::size_t>(k)];
        for (int o = 0; o < nops; ++o) {
            double y[3];
            apply(ops[o], a, y);
            const double x[3] = {a.x, a.y, a.z};
            double d[3];
            int32_t t[3];
            for (int i = 0; i < 3; ++i) {
                t[i] = static_cast<int32_t>(-std::lround(y[i] - x[i]));
                d[i] = y[i] + t[i] - x[i];
            }
            if (length(g, d) >= same_site) continue;
            const bool known = std::any_of(found.begin(), found.end(), [&](const self_copy& c) {
                return c.mol == a.mol && c.op == o && c.shift[0] == t[0] && c.shift[1] == t[1] &&
                       c.shift[2] == t[2];
            });
            if (!known) found.push_back({a.mol, o, {t[0], t[1], t[2]}});
        }
    }
    return found;
}

bool heavy(const site& a) { return a.atnumber > 1; }

// The length of each reciprocal axis (the rows of the inverse of tocart): a sphere of radius R
// reaches R times that far along fractional axis k.
void reciprocal_lengths(const group_info& g, double len[3]) {
    const double(&m)[3][3] = g.tocart;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int k = 0; k < 3; ++k) {
        // Row k of the inverse is the cross product of columns k+1 and k+2 over det.
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        double s = 0;
        for (int i = 0; i < 3; ++i) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            const double c = m[i1][k1] * m[i2][k2] - m[i2][k1] * m[i1][k2];
            s += c * c;
        }
        len[k] = det == 0 ? 0 : std::sqrt(s) / std::fabs(det);
    }
}

// Calls f(contact) for every contact of s with i <= j (site i against the copy of site j under
// an operator and a lattice translation): for each pair and operator, the nearest copy, and
// every other copy within reach(sum of radii) Angstrom. The nearest is found exactly in any
// cell: the best of the translations around the rounded difference bounds it, and every
// translation that could come closer lies within that bound along each reciprocal axis.
template <class R, class F>
void each_contact(const group_info& g, const solution& s, R reach, F f) {
    frac_op ops[max_ops];
    const int nops = expand_ops(g, ops);
    const std::vector<self_copy> selves = self_copies(g, s, ops, nops);
    double rlen[3];
    reciprocal_lengths(g, rlen);
    for (int j = 0; j < s.nats; ++j) {
        const site& b = s.sites[static_cast<std::size_t>(j)];
        if (!heavy(b)) continue;
        for (int o = 0; o < nops; ++o) {
            double y[3];
            apply(ops[o], b, y);
            for (int i = 0; i <= j; ++i) {
                const site& a = s.sites[static_cast<std::size_t>(i)];
                if (!heavy(a)) continue;
                const double x[3] = {a.x, a.y, a.z};
                const double sum = contact_sum(a.atnumber, b.atnumber);
                auto is_self = [&](const int32_t t[3]) {
                    return a.mol == b.mol &&
                           std::any_of(selves.begin(), selves.end(), [&](const self_copy& c) {
                               return c.mol == a.mol && c.op == o && c.shift[0] == t[0] &&
                                      c.shift[1] == t[1] && c.shift[2] == t[2];
                           });
                };
                auto distance = [&](const int32_t t[3]) {
                    const double d[3] = {y[0] + t[0] - x[0], y[1] + t[1] - x[1],
                                         y[2] + t[2] - x[2]};
                    return length(g, d);
                };
                double bound = std::numeric_limits<double>::infinity();
                int32_t n[3];
                for (int k = 0; k < 3; ++k) n[k] = static_cast<int32_t>(-std::lround(y[k] - x[k]));
                for (int t0 = -1; t0 <= 1; ++t0)
                    for (int t1 = -1; t1 <= 1; ++t1)
                        for (int t2 = -1; t2 <= 1; ++t2) {
                            const int32_t t[3] = {n[0] + t0, n[1] + t1, n[2] + t2};
                            if (!is_self(t)) bound = std::min(bound, distance(t));
                        }
                if (!std::isfinite(bound)) bound = 0;
                const double r = std::max(bound, double(reach(sum))) * (1 + 1e-12);
                int32_t lo[3], hi[3];
                for (int k = 0; k < 3; ++k) {
                    lo[k] = static_cast<int32_t>(std::ceil(x[k] - y[k] - r * rlen[k]));
                    hi[k] = static_cast<int32_t>(std::floor(x[k] - y[k] + r * rlen[k]));
                }
                int32_t t[3];
                for (t[0] = lo[0]; t[0] <= hi[0]; ++t[0])
                    for (t[1] = lo[1]; t[1] <= hi[1]; ++t[1])
                        for (t[2] = lo[2]; t[2] <= hi[2]; ++t[2]) {
                            if (is_self(t)) continue;
                            contact c;
                            c.distance = distance(t);
                            if (c.distance > r) continue;
                            c.sum = sum;
                            c.ratio = c.distance / sum;
                            c.i = i;
                            c.j = j;
                            c.op = o;
                            for (int k = 0; k < 3; ++k) c.shift[k] = t[k];
                            f(c);
                        }
            }
        }
    }
}

}  // namespace

float vdw_radius(int z) { return z >= 0 && z < vdw_count ? vdw_table[z] : 1.0f; }

double contact_sum(int za, int zb) {
    const auto known = [](int z) { return z > 0 && z <= 118; };
    const auto metal = [&](int z) { return known(z) && gemmi::Element(z).is_metal(); };
    const auto covalent = [&](int z) { return known(z) ? gemmi::Element(z).covalent_r() : 1.0f; };
    if (metal(za) || metal(zb)) return double(covalent(za)) + covalent(zb);
    return double(vdw_radius(za)) + vdw_radius(zb);
}

contact_check check_contacts(const group_info& g, const solution& s) {
    contact_check r;
    each_contact(
        g, s, [](double) { return 0.0; },
        [&](const contact& c) {
            if (r.shortest.distance < 0 || c.distance < r.shortest.distance) r.shortest = c;
            if (r.tightest.ratio < 0 || c.ratio < r.tightest.ratio) r.tightest = c;
        });
    return r;
}

int short_contacts(const group_info& g, const solution& s, double margin, contact* out, int max) {
    std::vector<contact> found;
    each_contact(
        g, s, [&](double sum) { return sum - margin; },
        [&](const contact& c) {
            if (c.distance < c.sum - margin) found.push_back(c);
        });
    std::sort(found.begin(), found.end(),
              [](const contact& a, const contact& b) { return a.distance < b.distance; });
    const int n = std::min(max, static_cast<int>(found.size()));
    std::copy(found.begin(), found.begin() + n, out);
    return n;
}

}  // namespace dez
