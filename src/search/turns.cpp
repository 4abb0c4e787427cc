// Turns of a molecule: axis turns, products, the inverse of the cell matrix, and the body
// matrix of three turns with its decomposition into angles for every order of axes.
#include "search/turns.hpp"

#include <cmath>
#include <cstring>

#include "core/numbers.hpp"

namespace dez {

void axis_turn(int k, double phi, double m[3][3]) {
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

void body_matrix(const int axis[3], const double angle[3], double m[3][3]) {
    // A "rot_body_var" turn by theta is a right-handed turn by -theta.
    axis_turn(axis[0], -angle[0], m);
    double t[3][3];
    for (int i = 1; i < 3; ++i) {
        axis_turn(axis[i], -angle[i], t);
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

}  // namespace dez
