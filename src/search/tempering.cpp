#include "search/tempering.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "builder/structure.hpp"
#include "core/errout.hpp"
#include "core/numbers.hpp"
#include "core/record.hpp"
#include "core/words.hpp"
#include "search/anneal.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

constexpr char rule79[] =
    "-------------------------------------------------------------------------------\n";

// Widths are fractions of a parameter's range width, kept between these.
constexpr float width_start = 0.1f, width_least = 1e-5f, width_most = 0.5f;
// Trials of a parameter between two looks at its acceptance, and the band aimed at.
constexpr int adapt_every = 20;
constexpr float accept_low = 0.2f, accept_high = 0.4f;

double uniform(run& r) { return r.random.next() / two_31; }

// A word "name=value" with a number that fills the whole value.
bool read_number(const char* text, double& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// The width of parameter i's range and the value v brought back into it: angles and fractions
// wrap into [min, min + period), other parameters reflect off their bounds.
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

// Standard right-handed turn by phi degrees about cartesian axis k.
void turn(int k, double phi, double m[3][3]) {
    const double c = std::cos(phi / deg_per_rad), s = std::sin(phi / deg_per_rad);
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = 0;
    m[k][k] = 1;
    m[k1][k1] = m[k2][k2] = c;
    m[k1][k2] = -s;
    m[k2][k1] = s;
}

void mul(const double a[3][3], const double b[3][3], double c[3][3]) {
    double t[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(c, t, sizeof t);
}

bool invert(const float a[3][3], double inv[3][3]) {
    const double det = double(a[0][0]) * (double(a[1][1]) * a[2][2] - double(a[1][2]) * a[2][1]) -
                       double(a[0][1]) * (double(a[1][0]) * a[2][2] - double(a[1][2]) * a[2][0]) +
                       double(a[0][2]) * (double(a[1][0]) * a[2][1] - double(a[1][1]) * a[2][0]);
    if (det == 0) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            inv[i][j] = (double(a[i1][j1]) * a[i2][j2] - double(a[i1][j2]) * a[i2][j1]) / det;
        }
    return true;
}

// The torsion's bond in the structure of x, in the cartesian frame of the placed molecule:
// fills p1 (atom 1 relative to the molecule's origin) and the unit vector u along the bond,
// and the current position shift.
bool bond_of(run& r, const torsion_move& t, const parvec& x, double p1[3], double u[3],
             double shift[3]) {
    double cinv[3][3];
    if (!invert(r.cellconv, cinv)) return false;
    putatoms(r, x);
    const atom& a1 = r.atoms[t.atom0 + t.i1 - 1];
    const atom& a2 = r.atoms[t.atom0 + t.i2 - 1];
    for (int i = 0; i < 3; ++i) {
        const int k = t.pos[i];
        shift[i] = t.fixed[i] + (k > 0 ? x[k - 1] : -x[-k - 1]);
    }
    const double f1[3] = {a1.x - shift[0], a1.y - shift[1], a1.z - shift[2]};
    const double d[3] = {double(a2.x) - a1.x, double(a2.y) - a1.y, double(a2.z) - a1.z};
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
bool root_turn(run& r, const torsion_move& t, const parvec& x, double delta, parvec& trial) {
    double p1[3], u[3], shift[3];
    if (!bond_of(r, t, x, p1, u, shift)) return false;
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

// The principal axes of a symmetric 3 by 3 matrix by Jacobi rotations: the eigenvectors end
// as the rows of v.
void eigenvectors(double a[3][3], double v[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v[i][j] = i == j ? 1 : 0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-30) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < 3; ++k) {  // a = a J, then a = J^T a
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {  // the rows of v turn with it
                    const double vp = v[p][k], vq = v[q][k];
                    v[p][k] = c * vp - s * vq;
                    v[q][k] = s * vp + c * vq;
                }
            }
    }
}

// The centre and principal axes of a stored molecule's atoms other than hydrogen (all of
// them when it has only hydrogen).
void principal_axes(const moldef& mol, double centre[3], double axes[3][3]) {
    const int n = std::max(0, std::min(mol.natinmol, NATINMOL));
    int heavy = 0;
    for (int i = 0; i < n; ++i) heavy += mol.molatoms[i].atnumber != 1;
    double sum[3] = {}, cov[3][3] = {};
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const atom& a = mol.molatoms[i];
        if (heavy > 0 && a.atnumber == 1) continue;
        const double p[3] = {a.x, a.y, a.z};
        for (int j = 0; j < 3; ++j) {
            sum[j] += p[j];
            for (int k = 0; k < 3; ++k) cov[j][k] += p[j] * p[k];
        }
        ++used;
    }
    for (int j = 0; j < 3; ++j) centre[j] = used > 0 ? sum[j] / used : 0;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            cov[j][k] = used > 0 ? cov[j][k] / used - centre[j] * centre[k] : 0;
    eigenvectors(cov, axes);
    // The axes in order of the spread along them, least first.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2 - i; ++j)
            if (cov[j][j] > cov[j + 1][j + 1]) {
                std::swap(cov[j][j], cov[j + 1][j + 1]);
                std::swap(axes[j], axes[j + 1]);
            }
}

// Statement keyword at the start of a program line, and its argument text.
bool starts(const char* line, const char* key, const char*& args) {
    const std::size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    args = std::strlen(line) > n ? line + n + 1 : "";
    return true;
}

int axis_of(const char* w) {
    int k = w[0] - 'x';
    if (k < 0 || k > 2) k = w[0] - 'X';
    return k >= 0 && k <= 2 ? k : -1;
}

}  // namespace

void body_matrix(const int axis[3], const double angle[3], double m[3][3]) {
    // A "rot_body_var" turn by theta is a right-handed turn by -theta.
    turn(axis[0], -angle[0], m);
    double t[3][3];
    for (int i = 1; i < 3; ++i) {
        turn(axis[i], -angle[i], t);
        mul(t, m, m);
    }
}

bool decompose_body(const int axis[3], const double m[3][3], double angle[3]) {
    const int a = axis[0], b = axis[1], c = axis[2];
    if (a == b || b == c) return false;
    const bool proper = a == c;
    // A signed permutation p (a proper rotation) takes the axes to z, y, z or x, y, z; turns
    // keep their angles under it, with the sign of the image of the last axis.
    int p[3][3] = {};
    const int third = 3 - a - b;
    double sign = 1;
    if (proper) {
        p[2][a] = 1;
        p[1][b] = 1;
        p[0][third] = 1;
    } else {
        p[0][a] = 1;
        p[1][b] = 1;
        p[2][c] = 1;
    }
    const int det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
                    p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
                    p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    if (det < 0) {
        if (proper) {
            p[0][third] = -1;
        } else {
            p[2][c] = -1;
            sign = -1;
        }
    }
    double w[3][3];  // p m p^T
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) sum += p[i][k] * m[k][l] * p[j][l];
            w[i][j] = sum;
        }
    // w = Rz(al) Ry(be) Rz(ga) (proper) or Rz(al) Ry(be) Rx(ga), right-handed; the body angles
    // are the negatives, applied ga first.
    double al, be, ga;
    if (proper) {
        const double sb = std::hypot(w[0][2], w[1][2]);
        be = std::atan2(sb, w[2][2]);
        if (sb > 1e-9) {
            al = std::atan2(w[1][2], w[0][2]);
            ga = std::atan2(w[2][1], -w[2][0]);
        } else {
            ga = 0;
            al = w[2][2] > 0 ? std::atan2(w[1][0], w[0][0]) : std::atan2(-w[1][0], -w[0][0]);
        }
    } else {
        const double cb = std::hypot(w[0][0], w[1][0]);
        be = std::atan2(-w[2][0], cb);
        if (cb > 1e-9) {
            al = std::atan2(w[1][0], w[0][0]);
            ga = std::atan2(w[2][1], w[2][2]);
        } else {
            ga = 0;
            al = std::atan2(-w[0][1], w[1][1]);
        }
    }
    angle[0] = -ga * deg_per_rad;
    angle[1] = -be * deg_per_rad;
    angle[2] = -sign * al * deg_per_rad;
    return true;
}

namespace {

[[noreturn]] void bad_setting(const char* word) {
    erroutf(
        "search: \"%s\" is not a setting; the settings are written name=number: replicas (1 to 32), tmin and tmax (0 < tmin <= tmax), exchange (1 or more), redraw, root and turn (0 to 1), polish (0 to 0.9), tpolish (above 0), hop (0 or more), hoplen (1 or more), lines (0 to 1000)",
        word);
}

}  // namespace

search_settings parse_search(const char* args) {
    search_settings s;
    char text[LINELEN];
    std::snprintf(text, sizeof text, "%s", args);
    char* save = nullptr;
    char* w = strtok_r(text, " \t", &save);
    double n = 0;
    if (w == nullptr || !read_number(w, n) || n != std::floor(n) || n < 2 || n > 1e15)
        erroutf(
            "search: the first word must be the number of evaluations, a whole number of at least 2, not \"%s\"",
            w == nullptr ? "" : w);
    s.evaluations = static_cast<long>(n);
    for (w = strtok_r(nullptr, " \t", &save); w != nullptr; w = strtok_r(nullptr, " \t", &save)) {
        const char* eq = std::strchr(w, '=');
        double v = 0;
        if (eq == nullptr || !read_number(eq + 1, v)) bad_setting(w);
        const std::size_t len = static_cast<std::size_t>(eq - w);
        const auto is = [&](const char* name) {
            return std::strlen(name) == len && std::strncmp(w, name, len) == 0;
        };
        const bool whole = v == std::floor(v);
        if (is("replicas") && whole && v >= 1 && v <= NREPLICA)
            s.replicas = static_cast<int>(v);
        else if (is("tmin") && v > 0)
            s.tmin = static_cast<float>(v);
        else if (is("tmax") && v > 0)
            s.tmax = static_cast<float>(v);
        else if (is("exchange") && whole && v >= 1 && v <= 1e9)
            s.exchange = static_cast<int>(v);
        else if (is("redraw") && v >= 0 && v <= 1)
            s.redraw = static_cast<float>(v);
        else if (is("root") && v >= 0 && v <= 1)
            s.root = static_cast<float>(v);
        else if (is("polish") && v >= 0 && v <= 0.9)
            s.polish = static_cast<float>(v);
        else if (is("tpolish") && v > 0)
            s.tpolish = static_cast<float>(v);
        else if (is("turn") && v >= 0 && v <= 1)
            s.turn = static_cast<float>(v);
        else if (is("hop") && whole && v >= 0 && v <= 1e15)
            s.hop = static_cast<long>(v);
        else if (is("hoplen") && whole && v >= 1 && v <= 1e15)
            s.hoplen = static_cast<long>(v);
        else if (is("lines") && whole && v >= 0 && v <= 1000)
            s.lines = static_cast<int>(v);
        else
            bad_setting(w);
    }
    // Each temperature on its own is above 0; a float can still round one to 0 or infinity.
    if (!(s.tmin > 0) || !(s.tmax >= s.tmin) || !std::isfinite(s.tmax) || !(s.tpolish > 0) ||
        !std::isfinite(s.tpolish)) {
        char pair[80];
        std::snprintf(pair, sizeof pair, "tmin=%g tmax=%g tpolish=%g", double(s.tmin),
                      double(s.tmax), double(s.tpolish));
        bad_setting(pair);
    }
    return s;
}

void find_groups(run& r, search_groups& g) {
    g = search_groups{};
    int group_of[NPAR];
    for (int& x : group_of) x = -1;
    const auto add_group = [&](const int* pars, int n, int torsion) {
        int added = 0;
        for (int i = 0; i < n; ++i) {
            const int p = pars[i];
            if (p < 0 || p >= r.npar || group_of[p] >= 0) continue;
            group_of[p] = g.ngroups;
            g.members[g.first[g.ngroups] + added++] = p;
        }
        if (added == 0) return -1;
        g.torsion[g.ngroups] = torsion;
        g.body[g.ngroups] = -1;
        ++g.ngroups;
        g.first[g.ngroups] = g.first[g.ngroups - 1] + added;
        return added == n ? g.ngroups - 1 : -1;
    };

    // One block per "getmol": its torsions, body angles and placement.
    struct block {
        int ntors = 0, tors[NPAR] = {};
        int norient = 0, orient[NPAR] = {}, axis[NPAR] = {};
        bool fixed_turn = false, torsion_after_turn = false;
        int nput = 0;
        float fixed[3] = {};
        int pos[3] = {};
        int atom0 = 0;
        int mol = 0;
    };
    block b;
    int placed = 0, natoms = 0;
    const auto close_block = [&]() {
        int pos[3], n = 0;
        for (int k : b.pos)
            if (k != 0) pos[n++] = (k > 0 ? k : -k) - 1;
        add_group(pos, n, -1);
        const int turns = add_group(b.orient, b.norient, -1);
        // Three body angles of their own, with no fixed turn among them, can be turned about
        // any axis.
        const bool shifts =
            b.nput == 1 && n == 3 && pos[0] != pos[1] && pos[1] != pos[2] && pos[0] != pos[2];
        if (turns >= 0 && b.norient == 3 && !b.fixed_turn) {
            body_move& m = g.bodies[g.nbodies];
            for (int j = 0; j < 3; ++j) {
                m.orient[j] = b.orient[j];
                m.axis[j] = b.axis[j];
                m.fixed[j] = b.fixed[j];
                m.pos[j] = b.pos[j];
            }
            principal_axes(r.molecule[b.mol], m.centre, m.axes);
            m.placed = shifts;
            for (int j = 0; j < 3; ++j)
                if (m.placed &&
                    (pos[j] == m.orient[0] || pos[j] == m.orient[1] || pos[j] == m.orient[2]))
                    m.placed = false;
            g.body[turns] = g.nbodies++;
        }
        const bool root = b.norient == 3 && !b.fixed_turn && !b.torsion_after_turn && shifts;
        for (int i = 0; i < b.ntors; ++i) {
            torsion_move& t = g.tors[b.tors[i]];
            t.root = root;
            if (root) {
                t.atom0 = b.atom0;
                for (int j = 0; j < 3; ++j) {
                    t.orient[j] = b.orient[j];
                    t.axis[j] = b.axis[j];
                    t.fixed[j] = b.fixed[j];
                    t.pos[j] = b.pos[j];
                }
                for (int j = 0; j < 3; ++j)
                    if (t.orient[j] == t.par || pos[j] == t.par) t.root = false;
            }
            const int one = t.par;
            add_group(&one, 1, t.root ? b.tors[i] : -1);
        }
        b = block{};
    };
    bool open = false;
    for (int l = 0; l < NPUTCMD && r.putcmd[l][0] != '\0'; ++l) {
        const char* line = r.putcmd[l];
        const char* args = nullptr;
        if (starts(line, "getmol", args)) {
            if (open) close_block();
            open = true;
            init_pluck(r, args);
            const int m = word_int(pluck(r));
            natoms = m >= 0 && m < NMOL ? r.molecule[m].natinmol : 0;
            b.mol = m >= 0 && m < NMOL ? m : 0;
        } else if (starts(line, "rot_axis", args)) {
            init_pluck(r, args);
            torsion_move t;
            t.i1 = word_int(pluck(r));
            t.i2 = word_int(pluck(r));
            t.par = word_int(pluck(r)) - 1;
            if (t.par < 0 || t.par >= r.npar || g.ntors >= NPAR) continue;
            if (t.i1 < 1 || t.i2 < 1 || t.i1 > natoms || t.i2 > natoms) continue;
            if (b.norient > 0 || b.fixed_turn) b.torsion_after_turn = true;
            g.tors[g.ntors] = t;
            b.tors[b.ntors++] = g.ntors++;
        } else if (starts(line, "rot_body_fix", args)) {
            b.fixed_turn = true;
        } else if (starts(line, "rot_body_var", args)) {
            init_pluck(r, args);
            const int k = axis_of(pluck(r));
            const int p = word_int(pluck(r)) - 1;
            if (p < 0 || p >= r.npar || k < 0) continue;
            b.orient[b.norient] = p;
            b.axis[b.norient] = k;
            ++b.norient;
        } else if (starts(line, "putmol", args)) {
            init_pluck(r, args);
            for (float& f : b.fixed) f = static_cast<float>(std::strtod(pluck(r), nullptr));
            for (int& k : b.pos) {
                k = word_int(pluck(r));
                if (k > r.npar || k < -r.npar) k = 0;
            }
            b.atom0 = placed;
            placed += natoms;
            ++b.nput;
        }
    }
    if (open) close_block();
    // Each parameter that no statement names moves on its own.
    for (int p = 0; p < r.npar; ++p)
        if (group_of[p] < 0) add_group(&p, 1, -1);
}

// The body matrix m becomes q m, q the half turn about the axis as placed (m times the axis of
// the frame), and the position makes up for the centre's move, (1 - q) m c.
bool body_flip(run& r, const body_move& b, const parvec& x, int k, parvec& trial) {
    double ang[3], m[3][3];
    for (int i = 0; i < 3; ++i) ang[i] = x[b.orient[i]];
    body_matrix(b.axis, ang, m);
    double a[3], mc[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = m[i][0] * b.axes[k][0] + m[i][1] * b.axes[k][1] + m[i][2] * b.axes[k][2];
        mc[i] = m[i][0] * b.centre[0] + m[i][1] * b.centre[1] + m[i][2] * b.centre[2];
    }
    double q[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q[i][j] = 2 * a[i] * a[j] - (i == j ? 1 : 0);
    mul(q, m, m);
    if (!decompose_body(b.axis, m, ang)) return false;
    dcopy(r, x, trial);
    for (int i = 0; i < 3; ++i) trial[b.orient[i]] = into_range(r, b.orient[i], ang[i]);
    if (!b.placed) return true;
    double move[3];
    for (int i = 0; i < 3; ++i)
        move[i] = mc[i] - (q[i][0] * mc[0] + q[i][1] * mc[1] + q[i][2] * mc[2]);
    const auto& cc = r.cellconv;
    for (int i = 0; i < 3; ++i) {
        const double d = cc[i][0] * move[0] + cc[i][1] * move[1] + cc[i][2] * move[2];
        const int kp = b.pos[i];
        const int p = kp > 0 ? kp - 1 : -kp - 1;
        trial[p] = into_range(r, p, double(x[p]) + (kp > 0 ? d : -d));
    }
    return true;
}

trial_kind propose(run& r, const search_groups& g, const search_settings& s, const float* width,
                   const parvec& x, parvec& trial, int& group) {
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
    const int t = g.torsion[group];
    if (t >= 0 && uniform(r) < s.root) {
        const int p = m[0];
        const double delta = double(width[p]) * range_width(r, p) * (2 * uniform(r) - 1);
        if (root_turn(r, g.tors[t], x, delta, trial)) return trial_kind::root;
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

namespace {

// The state of one search, on the stack of the command: nothing is allocated while it runs.
struct replica {
    parvec x;
    float t = 0;
    float width[NPAR];
    int tried[NPAR], accepted[NPAR];
};

struct tempering {
    run& r;
    const search_settings& s;
    search_groups g;
    replica rep[NREPLICA];
    parvec trial{}, best{};
    long used = 0;
    long exchanges = 0, swapped = 0;

    // The settings of the trials: those of the command, and for the polish the same without
    // redraws.
    const search_settings* moves;
    search_settings quiet;
    replica hopper;
    parvec hopbest{};
    long hops = 0, hops_taken = 0;

    tempering(run& run_, const search_settings& set) : r(run_), s(set), moves(&set), quiet(set) {
        quiet.redraw = 0;
    }

    void eval(parvec& v) {
        evaluate(r, v);
        ++used;
        if (v[SSLOT] < best[SSLOT]) dcopy(r, v, best);
    }

    // One Metropolis trial of replica k at temperature t.
    void step(replica& k, float t) {
        int group = 0;
        const trial_kind kind = propose(r, g, *moves, k.width, k.x, trial, group);
        eval(trial);
        const float ds = trial[SSLOT] - k.x[SSLOT];
        bool ok = ds <= 0;
        if (!ok) ok = std::exp(double(-ds) / t) > uniform(r);
        if (ok) dcopy(r, trial, k.x);
        if (kind == trial_kind::redraw) return;
        for (int i = g.first[group]; i < g.first[group + 1]; ++i) {
            const int p = g.members[i];
            ++k.tried[p];
            k.accepted[p] += ok;
            if (k.tried[p] < adapt_every) continue;
            const float rate = float(k.accepted[p]) / float(k.tried[p]);
            if (rate > accept_high && k.width[p] < width_most) k.width[p] = k.width[p] * 1.5f;
            if (rate < accept_low && k.width[p] > width_least) k.width[p] = k.width[p] / 1.5f;
            k.tried[p] = k.accepted[p] = 0;
        }
    }

    // A hop: the best vector turned by 180 degrees about a principal axis of one molecule
    // (the n-th hop takes axis n mod 3, and the molecules in turn), relaxed alone at the cold
    // temperature without redraws, from the widths of the coldest replica. When the relaxed
    // vector is below the coldest replica, it takes its place. A flip lands far up in S even
    // when it leads to a better basin, so no single trial could take it.
    void hop(long n, long end) {
        if (g.nbodies == 0) return;
        const body_move& b = g.bodies[(n / 3) % g.nbodies];
        hopper = rep[0];
        if (!body_flip(r, b, best, static_cast<int>(n % 3), hopper.x)) return;
        eval(hopper.x);
        dcopy(r, hopper.x, hopbest);
        const search_settings* before = moves;
        moves = &quiet;
        for (long i = 0; i < s.hoplen && used < end; ++i) {
            step(hopper, rep[0].t);
            if (hopper.x[SSLOT] < hopbest[SSLOT]) dcopy(r, hopper.x, hopbest);
        }
        moves = before;
        ++hops;
        if (hopbest[SSLOT] < rep[0].x[SSLOT]) {
            dcopy(r, hopbest, rep[0].x);
            ++hops_taken;
        }
    }

    // Neighbours trade vectors by the replica-exchange rule; `odd` picks the pairs.
    void exchange(bool odd) {
        for (int j = odd ? 1 : 0; j + 1 < s.replicas; j += 2) {
            replica& a = rep[j];
            replica& b = rep[j + 1];
            const double d = (1.0 / a.t - 1.0 / b.t) * (double(a.x[SSLOT]) - double(b.x[SSLOT]));
            ++exchanges;
            if (d >= 0 || std::exp(d) > uniform(r)) {
                std::swap(a.x, b.x);
                ++swapped;
            }
        }
    }

    void progress() {
        std::fprintf(r.out, "%11ld  %8.4f ", used, best[SSLOT]);
        for (int j = 0; j < s.replicas; ++j) std::fprintf(r.out, " %.3f", rep[j].x[SSLOT]);
        std::fprintf(r.out, "\n");
        std::fflush(r.out);
        if (r.pictures != nullptr) {
            float sr[NREPLICA];
            for (int j = 0; j < s.replicas; ++j) sr[j] = rep[j].x[SSLOT];
            record_progress(r, used, best[SSLOT], sr, s.replicas);
        }
    }
};

}  // namespace

void cmd_search(run& r, const char*, const char* args) {
    const search_settings s = parse_search(args);
    if (r.npar < 1) errout("search: there are no parameters to search (give \"params\" first)");
    const long polish = static_cast<long>(double(s.polish) * s.evaluations);

    std::fprintf(r.out, "SEARCH BY PARALLEL TEMPERING: \n");
    std::fprintf(r.out, "----------------------------- \n");
    std::fprintf(r.out, "\n");
    std::fprintf(r.out,
                 "%ld evaluations, %d replicas at T=%.4f to %.4f, exchanges every %d trials\n",
                 s.evaluations, s.replicas, double(s.tmin), double(s.tmax), s.exchange);
    std::fprintf(
        r.out,
        "redraws %.3f, root-side torsion turns %.3f, turns about any axis %.3f, polish %ld evaluations at T=%.4f\n",
        double(s.redraw), double(s.root), double(s.turn), polish, double(s.tpolish));
    std::fprintf(r.out,
                 "every %ld evaluations a flip of the best and %ld evaluations of relaxing it\n",
                 s.hop, s.hoplen);

    // The state of the search (some 60 kB), made once before its loop.
    const auto state = std::make_unique<tempering>(r, s);
    tempering& pt = *state;
    find_groups(r, pt.g);
    std::fprintf(r.out, "%d parameter groups, %d torsions of which %d can turn their root side\n",
                 pt.g.ngroups, pt.g.ntors, [&] {
                     int n = 0;
                     for (int i = 0; i < pt.g.ntors; ++i) n += pt.g.tors[i].root;
                     return n;
                 }());
    std::fprintf(r.out, "T:");
    for (int j = 0; j < s.replicas; ++j) {
        replica& k = pt.rep[j];
        const double f = s.replicas == 1 ? 0.0 : double(j) / (s.replicas - 1);
        k.t = static_cast<float>(s.tmin * std::pow(double(s.tmax) / s.tmin, f));
        for (int p = 0; p < NPAR; ++p) {
            k.width[p] = width_start;
            k.tried[p] = k.accepted[p] = 0;
        }
        std::fprintf(r.out, " %.4f", double(k.t));
    }
    std::fprintf(r.out, "\n");
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "evaluations    best S   S of each replica, coldest first\n");

    dcopy(r, r.curpar, pt.best);
    evaluate(r, pt.best);
    pt.used = 1;
    for (int j = 0; j < s.replicas; ++j) dcopy(r, pt.best, pt.rep[j].x);

    // Tempering until only the polish and the final evaluation are left.
    const long tempering_end = s.evaluations - 1 - polish;
    const long every = s.lines > 0 ? std::max(1L, tempering_end / s.lines) : 0;
    long next_line = every;
    long round = 0;
    record_tempering(r, "search", s.evaluations, s.replicas, s.tmin, s.tmax, polish, s.tpolish,
                     every > 0 ? tempering_end / every + 1 : 0);
    long next_hop = s.hop > 0 ? s.hop : tempering_end;
    long nhop = 0;
    while (pt.used < tempering_end) {
        for (int j = 0; j < s.replicas && pt.used < tempering_end; ++j)
            pt.step(pt.rep[j], pt.rep[j].t);
        ++round;
        if (round % s.exchange == 0) pt.exchange((round / s.exchange) % 2 == 1);
        if (pt.used >= next_hop && pt.used < tempering_end) {
            pt.hop(nhop++, tempering_end);
            next_hop = pt.used + s.hop;
        }
        if (every > 0 && pt.used >= next_line) {
            pt.progress();
            while (next_line <= pt.used) next_line += every;
        }
    }
    std::fprintf(r.out, "%ld of %ld exchanges accepted, %ld of %ld flips taken\n", pt.swapped,
                 pt.exchanges, pt.hops_taken, pt.hops);

    // The polish: the best vector, alone, at a low temperature, with the coldest widths.
    const float before = pt.best[SSLOT];
    if (polish > 0) {
        replica& k = pt.rep[0];
        dcopy(r, pt.best, k.x);
        pt.moves = &pt.quiet;
        while (pt.used < s.evaluations - 1) pt.step(k, s.tpolish);
    }
    std::fprintf(r.out, "Polish of %ld evaluations: best S from %.4f to %.4f\n", polish,
                 double(before), double(pt.best[SSLOT]));
    record_tempering_end(r, pt.best[SSLOT]);

    dcopy(r, pt.best, r.curpar);
    evaluate(r, r.curpar);
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "This search Best ");
    printpars(r, r.curpar);
    std::fprintf(r.out, "%s", rule79);
    std::fprintf(r.out, "\n");
}

}  // namespace dez
