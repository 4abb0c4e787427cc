/*
 * Copies a run's atoms and symmetry into self-contained structures, then works on those copies
 * alone. Atoms are grouped by the placement that produced them, and the group's operators are
 * expanded into a flat double-precision list whose entries each map a site to one of its copies.
 */
#include "calc/sites.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dez {

void take_solution(const run& r, solution& s) {
    // Replay the structure program's getmol/putmol lines to learn where each molecule starts.
    std::array<int32_t, NATS> mol;
    mol.fill(-1);
    int pos = 0, nplaced = 0, natoms = 0;
    for (const char* line : r.putcmd) {
        if (line[0] == '\0') break;
        if (std::strncmp(line, "getmol", 6) == 0) {
            // A bare "getmol" means molecule 0; the test keeps atoi from starting past the
            // terminator. A number outside the table loads no atoms.
            const int m = line[6] == '\0' ? 0 : std::atoi(line + 7);
            natoms = m >= 0 && m < NMOL ? std::max(0, r.molecule[m].natinmol) : 0;
        } else if (std::strncmp(line, "putmol", 6) == 0) {
            // natoms survives a placement, so one getmol of 3 atoms followed by two putmols marks
            // atoms 0 to 2 with 0 and atoms 3 to 5 with 1.
            for (int j = pos; j < pos + natoms && j < NATS; ++j) mol[j] = nplaced;
            pos += natoms;
            ++nplaced;
        }
    }
    s.nats = std::min(r.nats, static_cast<int32_t>(NATS));
    for (int i = 0; i < s.nats; ++i) {
        const atom& a = r.atoms[i];
        // An atom of no known molecule moves on its own.
        s.sites[i] = {a.atnumber, mol[i] >= 0 ? mol[i] : nplaced + i, a.x, a.y, a.z};
    }
}

void take_group(const run& r, group_info& g) {
    g.nsym = r.nsym;
    g.centrosym = r.centrosym;
    g.ops = r.symelement;
    // The cell's cartesian-to-fractional matrix, inverted.
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r.cellconv[i][j];
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cyclic indices give each cofactor its sign, and i and j are swapped to
            // transpose. A zero determinant yields an all-zero matrix.
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            g.tocart[i][j] = det == 0 ? 0 : (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
}

int expand_ops(const group_info& g, frac_op* ops) {
    int n = 0;
    // Inversion negates the translation too. With nsym 4, the partner of operator 1 is entry 5, so
    // ops needs room for max_ops entries.
    for (int sign = 1; sign >= (g.centrosym ? -1 : 1); sign -= 2)
        for (int s = 0; s < g.nsym; ++s) {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) ops[n].rot[i][j] = sign * g.ops[s].rot[i][j];
                ops[n].trans[i] = sign * g.ops[s].trans[i];
            }
            ++n;
        }
    return n;
}

void apply(const frac_op& o, const site& a, double y[3]) {
    for (int i = 0; i < 3; ++i)
        y[i] = o.trans[i] + o.rot[i][0] * a.x + o.rot[i][1] * a.y + o.rot[i][2] * a.z;
}

}  // namespace dez
