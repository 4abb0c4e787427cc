// A small experiment for the search commands: two carbon atoms in P1, one fixed at the origin
// and one at (p1, p2, 0), and eight reflections with h, k >= 0 whose observed intensities are
// those of the atom at (0.25, 0.625). Shifting a position by a whole cell edge leaves every
// phase index, and so S, exactly as it was.
#pragma once

#include <string>

#include "harness.hpp"
#include "search/vector.hpp"

namespace dez::test {

inline const char* two_atom_structure = "structure 2\n"
                                        "getmol 0\n"
                                        "putmol 0 0 0 0 0 0\n"
                                        "getmol 0\n"
                                        "putmol 0 0 0 1 2 0\n"
                                        "endstructure\n";

constexpr float true_x = 0.25f, true_y = 0.625f;

// Sets up the experiment in the run of `s` after its structure block has been read; both
// parameters are fractions (0 to 1).
inline void two_atom_experiment(session& s) {
    run& r = s.r();
    symop& op = r.symelement[0];
    op = {};
    op.rot[0][0] = op.rot[1][1] = op.rot[2][2] = 1;
    r.nsym = 1;
    r.centrosym = 0;
    r.molecule[0].natinmol = 1;
    atom& c = r.molecule[0].molatoms[0];
    c = {};
    c.atnumber = 6;
    c.attype = 0;
    c.frac = 1;
    const int hk[8][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}, {2, 1}, {1, 2}, {2, 2}};
    r.nintens = 8;
    r.sumiobs = 0;
    for (int i = 0; i < 8; ++i) {
        reflection& x = r.intens[i];
        x = {};
        x.h = hk[i][0];
        x.k = hk[i][1];
        x.mult = 1;
        x.f[0] = 6;
        x.overlap[0] = 1;
        x.iobs = 1;
        r.sumiobs += 1;
    }
    r.npar = 2;
    for (int i = 0; i < 2; ++i) {
        r.d_range[i] = 0;
        r.d_range[NPAR + i] = 1;
    }
    // Observed intensities: the calculated ones of the true structure.
    parvec v{};
    v[0] = true_x;
    v[1] = true_y;
    evaluate(r, v);
    r.sumiobs = 0;
    for (int i = 0; i < 8; ++i) {
        r.intens[i].iobs = r.intens[i].icalc;
        r.sumiobs += r.intens[i].iobs;
    }
}

// S of the vector (x, y), evaluated on its own.
inline float s_at(run& r, float x, float y) {
    parvec v{};
    v[0] = x;
    v[1] = y;
    evaluate(r, v);
    return v[SSLOT];
}

}  // namespace dez::test
