#include "builder/rotations.hpp"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/errout.hpp"
#include "core/words.hpp"

namespace dez {

namespace {

// Cosine and sine of an angle in degrees, each taken once and held in single precision.
void cos_sin(float theta, float& c, float& s) {
    const double rad = double(theta) / deg_per_rad;
    c = static_cast<float>(std::cos(rad));
    s = static_cast<float>(std::sin(rad));
}

void load(const atom& a, float q[3]) {
    q[0] = a.x;
    q[1] = a.y;
    q[2] = a.z;
}

void store(atom& a, const float q[3]) {
    a.x = q[0];
    a.y = q[1];
    a.z = q[2];
}

// The frame of a torsion and the cosine and sine of its angle, taken once per statement.
struct torsion {
    float pivot[3];
    float fr[3][3];
    float c, s;
};

// Builds the torsion about the bond from `pivot` to `a2` by the angle of cosine c and sine s,
// before any atom moves.
void torsion_frame(const float pivot[3], const float a2[3], float c, float s, torsion& t) {
    t.c = c;
    t.s = s;
    for (int j = 0; j < 3; ++j) t.pivot[j] = pivot[j];
    for (int j = 0; j < 3; ++j) t.fr[0][j] = a2[j] - t.pivot[j];
    if (norm_vec(t.fr[0]) == 0) errout("atom1=atom2 in rot_axis_var.");
    setup_rot(t.fr);
}

// Turns work-copy atom m (from 1) by the torsion.
inline void turn_atom(run& r, const torsion& t, int m) {
    const auto& fr = t.fr;
    float q[3], d[3], e[3];
    load(r.wksp[m - 1], q);
    for (int j = 0; j < 3; ++j) d[j] = q[j] - t.pivot[j];
    for (int i = 0; i < 3; ++i) e[i] = fr[i][0] * d[0] + fr[i][1] * d[1] + fr[i][2] * d[2];
    const float e2 = t.c * e[1] - t.s * e[2];
    const float e3 = t.s * e[1] + t.c * e[2];
    e[1] = e2;
    e[2] = e3;
    for (int j = 0; j < 3; ++j) {
        const float dj = e[0] * fr[0][j] + e[1] * fr[1][j] + e[2] * fr[2][j];
        q[j] = dj + t.pivot[j];
    }
    store(r.wksp[m - 1], q);
}

// Whether the angle's cosine and sine are those of theta: the same bits, so that a zero of
// either sign and every not-a-number are told apart.
bool same_angle(const kept_builds::angle& a, float theta) {
    return a.known && std::memcmp(&a.theta, &theta, sizeof theta) == 0;
}

// The entry of theta, or null and the entry to fill for it.
kept_builds::angle* find_angle(kept_builds::angles2& as, float theta, kept_builds::angle*& fresh) {
    for (kept_builds::angle& a : as.a)
        if (same_angle(a, theta)) return &a;
    fresh = &as.a[as.older];
    as.older ^= 1;
    fresh->theta = theta;
    fresh->known = true;
    return nullptr;
}

// The compiled torsion keeps its numbers in registers where it can: a frame written element
// by element and read back several elements at once makes the reads wait for the writes.

uint32_t bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// The frame of the bond from pivot p to atom a into fr: the arithmetic of torsion_frame(),
// norm_vec() and setup_rot() in the same order. The square roots are taken in float: the root
// of a float taken in double and rounded to float is the correctly rounded float root (double
// holds more than twice float's digits and two more), so the bits are the same for every float.
void compiled_frame(float p0, float p1, float p2, float a0, float a1, float a2, float fr[3][3]) {
    float u0 = a0 - p0, u1 = a1 - p1, u2 = a2 - p2;
    const float sum = u0 * u0 + u1 * u1 + u2 * u2;
    if (double(sum) < 1e-10) errout("atom1=atom2 in rot_axis_var.");
    const float len = std::sqrt(sum);
    u0 = u0 / len;
    u1 = u1 / len;
    u2 = u2 / len;
    const bool h0 = std::fabs(u0) < 0.7f;
    const float uh = h0 ? u0 : u1;
    const float b = std::sqrt(1 - uh * uh);
    const float tb = 1 / b;
    const float f = uh * tb;
    const float v0 = (h0 ? tb : 0.0f) - f * u0;
    const float v1 = (h0 ? 0.0f : tb) - f * u1;
    const float v2 = 0.0f - f * u2;
    fr[0][0] = u0;
    fr[0][1] = u1;
    fr[0][2] = u2;
    fr[1][0] = v0;
    fr[1][1] = v1;
    fr[1][2] = v2;
    fr[2][0] = u1 * v2 - u2 * v1;
    fr[2][1] = u2 * v0 - u0 * v2;
    fr[2][2] = u0 * v1 - u1 * v0;
}

// A torsion's numbers, copied out of the kept frame one by one.
struct turn {
    float p0, p1, p2;
    float f00, f01, f02, f10, f11, f12, f20, f21, f22;
    float c, s;
    turn(float q0, float q1, float q2, const float fr[3][3], float cc, float ss)
        : p0(q0), p1(q1), p2(q2), f00(fr[0][0]), f01(fr[0][1]), f02(fr[0][2]), f10(fr[1][0]),
          f11(fr[1][1]), f12(fr[1][2]), f20(fr[2][0]), f21(fr[2][1]), f22(fr[2][2]), c(cc), s(ss) {}
    // Turns one atom as turn_atom() turns it.
    void apply(float& x, float& y, float& z) const {
        const float dx = x - p0, dy = y - p1, dz = z - p2;
        const float e0 = f00 * dx + f01 * dy + f02 * dz;
        const float e1 = f10 * dx + f11 * dy + f12 * dz;
        const float e2 = f20 * dx + f21 * dy + f22 * dz;
        const float g1 = c * e1 - s * e2;
        const float g2 = s * e1 + c * e2;
        x = e0 * f00 + g1 * f10 + g2 * f20 + p0;
        y = e0 * f01 + g1 * f11 + g2 * f21 + p1;
        z = e0 * f02 + g1 * f12 + g2 * f22 + p2;
    }
};

// Turns atoms a to a+len-1 (from 0) of the build's axis arrays, each on its own.
void turn_run(kept_builds& b, const turn t, int a, int len) {
    float* __restrict x = b.axis(0) + a;
    float* __restrict y = b.axis(1) + a;
    float* __restrict z = b.axis(2) + a;
    // Three axes of one entry: no store changes another axis.
    DEZ_APART
    for (int i = 0; i < len; ++i) t.apply(x[i], y[i], z[i]);
}

void check_bond_atoms(const run& r, int i1, int i2) {
    for (int i : {i1, i2})
        if (i < 1 || i > r.nwksp)
            erroutf("rot_axis: atom number %d outside the %d atoms of the work copy", i, r.nwksp);
}

inline void check_moving_atom(const run& r, int m) {
    if (m < 1 || m > r.nwksp)
        erroutf("rot_axis: atom number %d outside the %d atoms of the work copy", m, r.nwksp);
}

// Turns work-copy atoms n down to 1 about cartesian axis `axis` (its letter as typed) by
// theta degrees.
void rot_body(run& r, const char* axis, float theta, int n) {
    const int k = axis_index(axis);
    if (k < 0) errout("in rot_body_fix, cant understand axis");
    float rm[3][3];
    body_matrix(k, theta, rm);
    turn_body(r, rm, n);
}

}  // namespace

int axis_index(const char* word) {
    int k = word[0] - 'x';
    if (k < 0 || k > 2) k = word[0] - 'X';
    return k < 0 || k > 2 ? -1 : k;
}

void body_matrix(int k, float theta, float rm[3][3]) {
    float c, s;
    cos_sin(theta, c, s);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rm[i][j] = 0;
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    rm[k][k] = 1;
    rm[k1][k1] = c;
    rm[k2][k2] = c;
    rm[k1][k2] = s;
    rm[k2][k1] = -s;
}

void turn_body(run& r, const float rm_in[3][3], int n) {
    // A copy the compiler may keep in registers: the stores below could not change it.
    float rm[3][3];
    std::memcpy(rm, rm_in, sizeof rm);
    for (int p = n - 1; p >= 0; --p) {
        float q[3], out[3];
        load(r.wksp[p], q);
        for (int i = 0; i < 3; ++i) {
            float sum = 0;
            sum += rm[i][0] * q[0];
            sum += rm[i][1] * q[1];
            sum += rm[i][2] * q[2];
            out[i] = sum;
        }
        store(r.wksp[p], out);
    }
}

int norm_vec(float v[3]) {
    const float sum = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (double(sum) < 1e-10) return 0;
    const float len = static_cast<float>(std::sqrt(double(sum)));
    v[0] = v[0] / len;
    v[1] = v[1] / len;
    v[2] = v[2] / len;
    return 1;
}

void setup_rot(float frame[3][3]) {
    const float* u = frame[0];
    float* v = frame[1];
    float* w = frame[2];
    v[0] = v[1] = v[2] = 0;
    // The reference axis is the one of x and y that is surely not close to u.
    const int h = std::fabs(u[0]) < 0.7f ? 0 : 1;
    const float uh = u[h];
    const float b = static_cast<float>(std::sqrt(double(1 - uh * uh)));
    const float t = 1 / b;
    v[h] = t;
    const float f = uh * t;
    for (int j = 0; j < 3; ++j) v[j] = v[j] - f * u[j];
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        w[i] = u[i1] * v[i2] - u[i2] * v[i1];
    }
}

void rot_axis(run& r, const char* args, const parvec& v) {
    init_pluck(r, args);
    const int i1 = word_int(pluck(r));
    const int i2 = word_int(pluck(r));
    const int k = word_int(pluck(r));
    check_bond_atoms(r, i1, i2);
    if (k < 1 || k > NPAR) erroutf("rot_axis: parameter number %d outside 1 to %d", k, NPAR);
    float c, s;
    cos_sin(v[k - 1], c, s);
    float pivot[3], a2[3];
    load(r.wksp[i1 - 1], pivot);
    load(r.wksp[i2 - 1], a2);
    torsion t;
    torsion_frame(pivot, a2, c, s, t);
    for (const char* w = pluck(r); w[0] != '\0'; w = pluck(r)) {
        const int m = word_int(w);
        check_moving_atom(r, m);
        turn_atom(r, t, m);
    }
}

void rot_body_fix(run& r, const char* args, int n) {
    init_pluck(r, args);
    const char* axis = pluck(r);
    const char* angle = pluck(r);
    if (axis[0] == '\0' || angle[0] == '\0') errout("in rot_body_fix, no params");
    rot_body(r, axis, static_cast<float>(std::strtod(angle, nullptr)), n);
}

void rot_body_var(run& r, const char* args, int n, const parvec& v) {
    init_pluck(r, args);
    const char* axis = pluck(r);
    const char* par = pluck(r);
    if (axis[0] == '\0' || par[0] == '\0') errout("in rot_body_var, no params");
    const int k = word_int(par);
    if (k < 1 || k > NPAR) erroutf("rot_body_var: parameter number %d outside 1 to %d", k, NPAR);
    rot_body(r, axis, v[k - 1], n);
}

void run_rot_axis(run& r, const putop& op, const parvec& v, kept_builds::angles2& as,
                  kept_builds::frame& f, int e) {
    check_bond_atoms(r, op.atom1, op.atom2);
    const int k = op.par[0];
    if (k < 1 || k > NPAR) erroutf("rot_axis: parameter number %d outside 1 to %d", k, NPAR);
    const float theta = v[k - 1];
    kept_builds::angle* fresh = nullptr;
    const kept_builds::angle* a = find_angle(as, theta, fresh);
    if (a == nullptr) {
        cos_sin(theta, fresh->c, fresh->s);
        a = fresh;
    }
    kept_builds& b = r.build;
    float* const x = b.axis(0);
    float* const y = b.axis(1);
    float* const z = b.axis(2);
    const int i1 = op.atom1 - 1, i2 = op.atom2 - 1;
    const float p0 = x[i1], p1 = y[i1], p2 = z[i1];
    const float q0 = x[i2], q1 = y[i2], q2 = z[i2];
    const bool same =
        f.known && ((bits(p0) ^ bits(f.ends[0][0])) | (bits(p1) ^ bits(f.ends[0][1])) |
                    (bits(p2) ^ bits(f.ends[0][2])) | (bits(q0) ^ bits(f.ends[1][0])) |
                    (bits(q1) ^ bits(f.ends[1][1])) | (bits(q2) ^ bits(f.ends[1][2]))) == 0;
    if (!same) {
        // The bond has moved since the frame was built (when it has not, the same frame again).
        compiled_frame(p0, p1, p2, q0, q1, q2, f.fr);
        f.known = true;
        f.ends[0][0] = p0;
        f.ends[0][1] = p1;
        f.ends[0][2] = p2;
        f.ends[1][0] = q0;
        f.ends[1][1] = q1;
        f.ends[1][2] = q2;
    }
    const turn t(p0, p1, p2, f.fr, a->c, a->s);
    const int n_all = r.nwksp;
    if (op.span > 0 && op.lo >= 1 && op.lo + op.span - 1 <= n_all && b.cur != e) {
        // Atoms lo to lo+span-1 turn from the current entry into entry e, the others are
        // copied to it: each coordinate is written once.
        const int lo = op.lo - 1, hi = lo + op.span;
        for (int j = 0; j < 3; ++j) {
            const float* __restrict q = b.xyz[b.cur][j];
            float* __restrict o = b.xyz[e][j];
            // Two entries of the build: no store changes a later load.
            DEZ_APART
            for (int i = 0; i < lo; ++i) o[i] = q[i];
            DEZ_APART
            for (int i = hi; i < n_all; ++i) o[i] = q[i];
        }
        const float* __restrict qx = x;
        const float* __restrict qy = y;
        const float* __restrict qz = z;
        float* __restrict ox = b.xyz[e][0];
        float* __restrict oy = b.xyz[e][1];
        float* __restrict oz = b.xyz[e][2];
        DEZ_APART
        for (int i = lo; i < hi; ++i) {
            float u = qx[i], w = qy[i], h = qz[i];
            t.apply(u, w, h);
            ox[i] = u;
            oy[i] = w;
            oz[i] = h;
        }
        b.cur = e;
        return;
    }
    if (b.cur != e) {
        // The current coordinates copied into entry e, for the atoms to turn there.
        const std::size_t bytes = sizeof(float) * std::size_t(n_all);
        for (int j = 0; j < 3; ++j) std::memcpy(b.xyz[e][j], b.xyz[b.cur][j], bytes);
        b.cur = e;
    }
    const int32_t* moving = r.prog.putmoving + op.first;
    const int n = op.count;
    bool all_in = op.distinct != 0;
    for (int i = 0; i < n; ++i) all_in = all_in && moving[i] >= 1 && moving[i] <= r.nwksp;
    if (!all_in) {
        // An atom listed twice turns twice, and a number outside the work copy stops the run
        // after the atoms before it have turned: one atom after the other, as written.
        for (int i = 0; i < n; ++i) {
            check_moving_atom(r, moving[i]);
            const int m = moving[i] - 1;
            t.apply(b.axis(0)[m], b.axis(1)[m], b.axis(2)[m]);
        }
        return;
    }
    // Distinct atoms each turn from their own coordinates and the frame alone, so each run of
    // consecutive atom numbers turns in place, several atoms at a time.
    for (int i = 0; i < n;) {
        int len = 1;
        while (i + len < n && moving[i + len] == moving[i] + len) ++len;
        turn_run(b, t, moving[i] - 1, len);
        i += len;
    }
}

void turn_body_axes(kept_builds& b, int i, const float rm_in[3][3], int n) {
    float rm[3][3];
    std::memcpy(rm, rm_in, sizeof rm);
    const float* __restrict qx = b.axis(0);
    const float* __restrict qy = b.axis(1);
    const float* __restrict qz = b.axis(2);
    float* __restrict x = b.xyz[i][0];
    float* __restrict y = b.xyz[i][1];
    float* __restrict z = b.xyz[i][2];
    for (int p = 0; p < n; ++p) {
        const float q0 = qx[p], q1 = qy[p], q2 = qz[p];
        float sx = 0, sy = 0, sz = 0;
        sx += rm[0][0] * q0;
        sx += rm[0][1] * q1;
        sx += rm[0][2] * q2;
        sy += rm[1][0] * q0;
        sy += rm[1][1] * q1;
        sy += rm[1][2] * q2;
        sz += rm[2][0] * q0;
        sz += rm[2][1] * q1;
        sz += rm[2][2] * q2;
        x[p] = sx;
        y[p] = sy;
        z[p] = sz;
    }
    b.cur = i;
}

void run_rot_body_var(run& r, const putop& op, const parvec& v, kept_builds::angles2& as, int i) {
    const float theta = v[op.par[0] - 1];
    kept_builds::angle* fresh = nullptr;
    const kept_builds::angle* a = find_angle(as, theta, fresh);
    if (a == nullptr) {
        body_matrix(op.axis, theta, fresh->rm);
        a = fresh;
    }
    turn_body_axes(r.build, i, a->rm, r.nwksp);
}

}  // namespace dez
