// The trials of the search: which group moves, and how (a step, a redraw, a root-side torsion
// turn that keeps the listed atoms in place, or a turn of the molecule about any axis).
#include "search/moves.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "builder/structure.hpp"
#include "core/numbers.hpp"
#include "search/anneal.hpp"
#include "search/turns.hpp"
#include "search/vector.hpp"

namespace dez {

double uniform(run& r) { return r.random.next() / two_31; }

float range_width(const run& r, int i) { return r.d_range[NPAR + i] - r.d_range[i]; }

float into_range(const run& r, int i, double v) {
    const double lo = r.d_range[i], hi = r.d_range[NPAR + i];
    switch (kind_of(r, i)) {
    case parkind::angle:
    case parkind::fraction: {
        const double period = kind_of(r, i) == parkind::angle ? 360.0 : 1.0;
        double t = std::fmod(v - lo, period);
        if (t < 0) t += period;
        float f = static_cast<float>(lo + t);
        // Rounding can land on the top of the period; its bottom is the same point.
        if (f >= static_cast<float>(lo + period)) f = static_cast<float>(lo);
        return f;
    }
    case parkind::bounded:
        if (hi <= lo) return static_cast<float>(lo);
        if (v > hi) v = hi - (v - hi);
        if (v < lo) v = lo + (lo - v);
        if (v > hi) v = hi;
        if (v < lo) v = lo;
        return static_cast<float>(v);
    }
    return static_cast<float>(v);
}

namespace {

bool holds(const run& r, const built_atoms* b, const parvec& x) {
    if (b == nullptr || b->n != r.nats) return false;
    for (int i = 0; i < r.npar; ++i)
        if (std::memcmp(&b->v[i], &x[i], sizeof(float)) != 0) return false;
    return true;
}

// The torsion's bond in the structure of x, in the cartesian frame of the placed molecule:
// fills p1 (atom 1 relative to the molecule's origin) and the unit vector u along the bond,
// and the current position shift. The two atoms come from of_x when it holds x's atoms, else
// from a build of x.
bool bond_of(run& r, const torsion_move& t, const parvec& x, const built_atoms* of_x, double p1[3],
             double u[3], double shift[3]) {
    double cinv[3][3];
    if (!invert(r.cellconv, cinv)) return false;
    const int k1 = t.atom0 + t.i1 - 1, k2 = t.atom0 + t.i2 - 1;
    float a1[3], a2[3];
    if (holds(r, of_x, x)) {
        for (int i = 0; i < 3; ++i) {
            a1[i] = of_x->xyz[k1][i];
            a2[i] = of_x->xyz[k2][i];
        }
    } else {
        putatoms(r, x);
        const atom& b1 = r.atoms[k1];
        const atom& b2 = r.atoms[k2];
        a1[0] = b1.x, a1[1] = b1.y, a1[2] = b1.z;
        a2[0] = b2.x, a2[1] = b2.y, a2[2] = b2.z;
    }
    for (int i = 0; i < 3; ++i) {
        const int k = t.pos[i];
        shift[i] = t.fixed[i] + (k > 0 ? x[k - 1] : -x[-k - 1]);
    }
    const double f1[3] = {a1[0] - shift[0], a1[1] - shift[1], a1[2] - shift[2]};
    const double d[3] = {double(a2[0]) - a1[0], double(a2[1]) - a1[1], double(a2[2]) - a1[2]};
    double len = 0;
    for (int i = 0; i < 3; ++i) {
        p1[i] = cinv[i][0] * f1[0] + cinv[i][1] * f1[1] + cinv[i][2] * f1[2];
        u[i] = cinv[i][0] * d[0] + cinv[i][1] * d[1] + cinv[i][2] * d[2];
        len += u[i] * u[i];
    }
    if (len < 1e-10) return false;
    for (int i = 0; i < 3; ++i) u[i] /= std::sqrt(len);
    return true;
}

// Turns the torsion by delta and the rest of the molecule by -delta about the same bond: the
// listed atoms stay where they are and the root side moves. False when it cannot be done (a
// degenerate bond or orientation), with trial left as x.
bool root_turn(run& r, const torsion_move& t, const parvec& x, const built_atoms* of_x,
               double delta, parvec& trial) {
    double p1[3], u[3], shift[3];
    if (!bond_of(r, t, x, of_x, p1, u, shift)) return false;
    // q: right-handed turn by -delta about u (Rodrigues).
    const double c = std::cos(-delta / deg_per_rad), s = std::sin(-delta / deg_per_rad);
    const double k[3][3] = {{0, -u[2], u[1]}, {u[2], 0, -u[0]}, {-u[1], u[0], 0}};
    double q[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            q[i][j] = (i == j ? c : 0) + s * k[i][j] + (1 - c) * u[i] * u[j];
    double ang[3], m[3][3];
    for (int i = 0; i < 3; ++i) ang[i] = x[t.orient[i]];
    body_matrix(t.axis, ang, m);
    mul(q, m, m);
    if (!decompose_body(t.axis, m, ang)) return false;
    // The new origin: p1 stays put, so the origin moves by p1 - q p1, turned into fractions.
    double move[3];
    for (int i = 0; i < 3; ++i)
        move[i] = p1[i] - (q[i][0] * p1[0] + q[i][1] * p1[1] + q[i][2] * p1[2]);
    dcopy(r, x, trial);
    trial[t.par] = into_range(r, t.par, double(x[t.par]) + delta);
    for (int i = 0; i < 3; ++i) trial[t.orient[i]] = into_range(r, t.orient[i], ang[i]);
    const auto& cc = r.cellconv;
    for (int i = 0; i < 3; ++i) {
        const double f = shift[i] + cc[i][0] * move[0] + cc[i][1] * move[1] + cc[i][2] * move[2];
        const int kp = t.pos[i];
        const int p = kp > 0 ? kp - 1 : -kp - 1;
        trial[p] = into_range(r, p, kp > 0 ? f - t.fixed[i] : t.fixed[i] - f);
    }
    return true;
}

// Turns the whole molecule by delta degrees about `axis` (a unit vector of the cartesian frame)
// through the origin of its frame; the position stays. False when the angles of the new
// orientation cannot be found.
bool body_turn(run& r, const body_move& b, const parvec& x, const double axis[3], double delta,
               parvec& trial) {
    const double c = std::cos(delta / deg_per_rad), s = std::sin(delta / deg_per_rad);
    const double k[3][3] = {{0, -axis[2], axis[1]}, {axis[2], 0, -axis[0]}, {-axis[1], axis[0], 0}};
    double q[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            q[i][j] = (i == j ? c : 0) + s * k[i][j] + (1 - c) * axis[i] * axis[j];
    double ang[3], m[3][3];
    for (int i = 0; i < 3; ++i) ang[i] = x[b.orient[i]];
    body_matrix(b.axis, ang, m);
    mul(q, m, m);
    if (!decompose_body(b.axis, m, ang)) return false;
    dcopy(r, x, trial);
    for (int i = 0; i < 3; ++i) trial[b.orient[i]] = into_range(r, b.orient[i], ang[i]);
    return true;
}

}  // namespace

void keep_atoms(const run& r, const parvec& v, built_atoms& into) {
    into.v = v;
    into.n = std::min<int>(r.nats, NATS);
    for (int a = 0; a < into.n; ++a) {
        into.xyz[a][0] = r.atoms[a].x;
        into.xyz[a][1] = r.atoms[a].y;
        into.xyz[a][2] = r.atoms[a].z;
    }
}

bool crankshaft(run& r, const search_groups& g, int first, const int* partner, int n,
                const parvec& x, double delta, parvec& trial) {
    dcopy(r, x, trial);
    if (n < 1 || n > 2) return false;
    // The atoms as built from x, and their moves per degree of each torsion, in Angstrom.
    double cinv[3][3];
    if (!invert(r.cellconv, cinv)) return false;
    static_assert(NATS <= 256);
    float base[NATS][3], move[3][NATS][3];
    putatoms(r, x);
    const int nat = std::min<int>(r.nats, NATS);
    for (int a = 0; a < nat; ++a) {
        base[a][0] = r.atoms[a].x;
        base[a][1] = r.atoms[a].y;
        base[a][2] = r.atoms[a].z;
    }
    int pars[3] = {g.tors[first].par, 0, 0};
    for (int k = 0; k < n; ++k) pars[k + 1] = g.tors[partner[k]].par;
    for (int k = 0; k <= n; ++k) {
        dcopy(r, x, trial);
        trial[pars[k]] = into_range(r, pars[k], double(x[pars[k]]) + 1.0);
        putatoms(r, trial);
        for (int a = 0; a < nat; ++a) {
            const double f[3] = {double(r.atoms[a].x) - base[a][0],
                                 double(r.atoms[a].y) - base[a][1],
                                 double(r.atoms[a].z) - base[a][2]};
            for (int i = 0; i < 3; ++i)
                move[k][a][i] =
                    static_cast<float>(cinv[i][0] * f[0] + cinv[i][1] * f[1] + cinv[i][2] * f[2]);
        }
    }
    // Least squares over the far atoms: sum |delta m0 + sum_k d_k m_k|^2 least.
    double a[2][2] = {}, b[2] = {};
    int far = 0;
    for (int at = 0; at < nat; ++at) {
        bool all = true;
        for (int k = 0; k <= n && all; ++k) {
            const float* m = move[k][at];
            all = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] > 1e-8f;
        }
        if (!all) continue;
        ++far;
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < n; ++k) {
                b[k] -= delta * double(move[0][at][i]) * move[k + 1][at][i];
                for (int l = 0; l < n; ++l)
                    a[k][l] += double(move[k + 1][at][i]) * move[l + 1][at][i];
            }
    }
    dcopy(r, x, trial);
    if (far == 0) return false;
    double d[2] = {};
    if (n == 1) {
        if (!(a[0][0] > 0)) return false;
        d[0] = b[0] / a[0][0];
    } else {
        const double det = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        if (!(std::fabs(det) > 1e-12 * (a[0][0] * a[1][1] + 1e-30))) return false;
        d[0] = (b[0] * a[1][1] - b[1] * a[0][1]) / det;
        d[1] = (a[0][0] * b[1] - a[1][0] * b[0]) / det;
    }
    trial[pars[0]] = into_range(r, pars[0], double(x[pars[0]]) + delta);
    for (int k = 0; k < n; ++k)
        trial[pars[k + 1]] = into_range(r, pars[k + 1], double(x[pars[k + 1]]) + d[k]);
    return true;
}

trial_kind propose(run& r, const search_groups& g, const search_settings& s, const float* width,
                   const parvec& x, parvec& trial, int& group, const built_atoms* of_x) {
    dcopy(r, x, trial);
    group = static_cast<int>(uniform(r) * g.ngroups);
    if (group >= g.ngroups) group = g.ngroups - 1;
    const int* m = g.members + g.first[group];
    const int n = g.first[group + 1] - g.first[group];
    if (uniform(r) < s.redraw) {
        for (int i = 0; i < n; ++i) {
            const int p = m[i];
            trial[p] = into_range(r, p, r.d_range[p] + double(range_width(r, p)) * uniform(r));
        }
        return trial_kind::redraw;
    }
    const int bm = g.body[group];
    if (bm >= 0 && s.turn > 0 && uniform(r) < s.turn) {
        // An axis uniform on the sphere, then an angle of the group's width.
        const double z = 2 * uniform(r) - 1, phi = two_pi * uniform(r);
        const double rho = std::sqrt(1 - z * z);
        const double axis[3] = {rho * std::cos(phi), rho * std::sin(phi), z};
        const double delta = double(width[m[0]]) * range_width(r, m[0]) * (2 * uniform(r) - 1);
        if (body_turn(r, g.bodies[bm], x, axis, delta, trial)) return trial_kind::turn;
        dcopy(r, x, trial);
    }
    const int c = g.chain[group];
    if (c >= 0 && s.crank > 0 && uniform(r) < s.crank) {
        // One or two partners among the other torsions of the molecule, drawn in turn.
        int others[NPAR], nothers = 0;
        for (int i = 0; i < g.ntors; ++i)
            if (i != c && g.tors[i].block == g.tors[c].block) others[nothers++] = i;
        const int want = uniform(r) < 0.5 ? 1 : 2;
        int partner[2] = {}, npartner = 0;
        for (int k = 0; k < want && nothers > 0; ++k) {
            int pick = static_cast<int>(uniform(r) * nothers);
            if (pick >= nothers) pick = nothers - 1;
            partner[npartner++] = others[pick];
            others[pick] = others[--nothers];
        }
        const int p = m[0];
        const double delta = double(width[p]) * range_width(r, p) * (2 * uniform(r) - 1);
        if (npartner > 0 && crankshaft(r, g, c, partner, npartner, x, delta, trial))
            return trial_kind::crank;
        dcopy(r, x, trial);
        trial[p] = into_range(r, p, double(x[p]) + delta);
        return trial_kind::step;
    }
    const int t = g.torsion[group];
    if (t >= 0 && uniform(r) < s.root) {
        const int p = m[0];
        const double delta = double(width[p]) * range_width(r, p) * (2 * uniform(r) - 1);
        if (root_turn(r, g.tors[t], x, of_x, delta, trial)) return trial_kind::root;
        dcopy(r, x, trial);
        trial[p] = into_range(r, p, double(x[p]) + delta);
        return trial_kind::step;
    }
    for (int i = 0; i < n; ++i) {
        const int p = m[i];
        const double step = double(width[p]) * range_width(r, p) * (2 * uniform(r) - 1);
        trial[p] = into_range(r, p, double(x[p]) + step);
    }
    return trial_kind::step;
}

}  // namespace dez
