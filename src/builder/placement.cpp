/*
 * Appends copies of the work molecule to the atom table, turning cartesian coordinates into
 * fractional ones with the cell matrix and adding a shift. One path parses the statement's text at
 * each call and reads the work-copy records; the other takes an already parsed operation and reads
 * the coordinate arrays of the current build entry. Both advance the shared atom count, so the
 * order of calls fixes where each molecule lies in the table.
 */
#include "builder/placement.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/errout.hpp"
#include "core/words.hpp"

namespace dez {

void atcopy(const atom& from, atom& to) { to = from; }

void putmol(run& r, const char* args, int n, const parvec& v) {
    r.build.forget();  // the table no longer holds what the records of the last builds say
    // The words are taken in sequence: three shifts first, then three parameter numbers, so the
    // two loops cannot be merged.
    init_pluck(r, args);
    float shift[3];
    for (float& s : shift) s = static_cast<float>(std::strtod(pluck(r), nullptr));
    for (float& s : shift) {
        // A signed parameter number: +k adds element k of the vector, -k subtracts it.
        const int k = word_int(pluck(r));
        if (k > NPAR || k < -NPAR)
            erroutf("putmol: parameter number %d outside -%d to %d", k, NPAR, NPAR);
        // Parameter numbers count from 1: 2 adds v[1], -2 subtracts v[1], and 0 leaves the shift
        // as written.
        if (k > 0)
            s = s + v[k - 1];
        else if (k < 0)
            s = s - v[-k - 1];
    }
    place(r, shift, n);
}

void place(run& r, const float shift[3], int n) {
    // Checked before any store, so that a molecule that does not fit writes nothing past the
    // table.
    need(r.lastatom + n <= NATS, "RECOMPILE -- NATS too small");
    float cc[3][3];  // a copy that the stores below cannot change
    std::memcpy(cc, r.cellconv, sizeof cc);
    for (int p = 0; p < n; ++p) {
        const atom& w = r.wksp[p];
        atom& a = r.atoms[r.lastatom + p];
        atcopy(w, a);
        float f[3];
        for (int i = 0; i < 3; ++i) {
            // The sum starts from the shift and adds the terms one by one. run_putmol() keeps this
            // order, since another could round differently.
            float sum = shift[i];
            sum += cc[i][0] * w.x;
            sum += cc[i][1] * w.y;
            sum += cc[i][2] * w.z;
            f[i] = sum;
        }
        a.x = f[0];
        a.y = f[1];
        a.z = f[2];
    }
    r.lastatom += n;
}

void run_putmol(run& r, const putop& op, const parvec& v, bool records) {
    float shift[3];
    for (int i = 0; i < 3; ++i) {
        float s = op.shift[i];
        const int k = op.par[i];
        if (k > 0)
            s = s + v[k - 1];
        else if (k < 0)
            s = s - v[-k - 1];
        shift[i] = s;
    }
    const int n = r.nwksp;
    need(r.lastatom + n <= NATS, "RECOMPILE -- NATS too small");
    float cc[3][3];
    std::memcpy(cc, r.cellconv, sizeof cc);
    // The fractional coordinates of all atoms first, several at a time; then the records.
    kept_builds& b = r.build;
    // These are the turned coordinates of the current entry; the rotations of a compiled build do
    // not update the x, y and z in r.wksp.
    const float* const x = b.axis(0);
    const float* const y = b.axis(1);
    const float* const z = b.axis(2);
    float fx[NATINMOL], fy[NATINMOL], fz[NATINMOL];
    for (int p = 0; p < n; ++p) {
        float sx = shift[0], sy = shift[1], sz = shift[2];
        sx += cc[0][0] * x[p];
        sx += cc[0][1] * y[p];
        sx += cc[0][2] * z[p];
        sy += cc[1][0] * x[p];
        sy += cc[1][1] * y[p];
        sy += cc[1][2] * z[p];
        sz += cc[2][0] * x[p];
        sz += cc[2][1] * y[p];
        sz += cc[2][2] * z[p];
        fx[p] = sx;
        fy[p] = sy;
        fz[p] = sz;
    }
    atom* const to = r.atoms.data() + r.lastatom;
    // The whole-record copy also brings the work copy's old coordinates, so it must come before
    // the loop that stores the new ones.
    if (!records)
        for (int p = 0; p < n; ++p) atcopy(r.wksp[p], to[p]);
    for (int p = 0; p < n; ++p) {
        to[p].x = fx[p];
        to[p].y = fy[p];
        to[p].z = fz[p];
    }
    r.lastatom += n;
}

}  // namespace dez
