// The hops of the search: principal axes of a molecule, the flip of its orientation about one
// of them, and the relaxation of the flipped vector.
#include "search/hops.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "search/moves.hpp"
#include "search/turns.hpp"
#include "search/vector.hpp"

namespace dez {

namespace {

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

}  // namespace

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

void hop(search_state& pt, long n, long end) {
    run& r = pt.r;
    if (pt.g.nbodies == 0) return;
    const body_move& b = pt.g.bodies[(n / 3) % pt.g.nbodies];
    pt.hopper = pt.rep[0];
    if (!body_flip(r, b, pt.best, static_cast<int>(n % 3), pt.hopper.x)) return;
    pt.eval(pt.hopper.x);
    dcopy(r, pt.hopper.x, pt.hopbest);
    const search_settings* before = pt.moves;
    pt.moves = &pt.quiet;
    for (long i = 0; i < pt.s.hoplen && pt.used < end; ++i) {
        pt.step(pt.hopper, pt.rep[0].t);
        if (pt.hopper.x[SSLOT] < pt.hopbest[SSLOT]) dcopy(r, pt.hopper.x, pt.hopbest);
    }
    pt.moves = before;
    ++pt.hops;
    if (pt.hopbest[SSLOT] < pt.rep[0].x[SSLOT]) {
        dcopy(r, pt.hopbest, pt.rep[0].x);
        ++pt.hops_taken;
    }
}

}  // namespace dez
