#include "experiment/molecule.hpp"

#include <cstdio>
#include <cstring>

#include "calc/scatter.hpp"
#include "core/errout.hpp"
#include "core/input.hpp"

namespace dez {

namespace {

// Reads one atom line into `a`: atomic number, label, X, Y, Z, occupancy. Fields the line does
// not supply keep what `a` held. The whole label word is read and its first ATSYMLEN-1
// characters kept, so a long label never runs into the coordinates.
void scan_atom(const char* line, atom& a) {
    char label[LINELEN];
    copy_text(label, a.atsymbol, ATSYMLEN);
    std::sscanf(line, "%d %199s %f %f %f %f", &a.atnumber, label, &a.x, &a.y, &a.z, &a.frac);
    copy_text(a.atsymbol, label, ATSYMLEN);
}

// Gives atomic number z a new atom type and fills that type's scattering factor for every
// reflection loaded now; the run stops when the types are used up or z has no coefficients.
int new_attype(run& r, int z) {
    need(r.ntypes < NATOMTYPE, "RECOMPILE, NATOMTYPE too small");
    std::fprintf(r.out, "assigning attype %d to atomic number %d\n", r.ntypes, z);
    need(ac[z][0] != 0, "WARNING -- atomic number is not listed!\n");
    const int t = r.ntypes;
    r.attype_of_z[z] = t;
    for (int i = 0; i < r.nintens; ++i) r.intens[i].f[t] = fflp(r, z, r.intens[i].twotheta);
    reflections_changed(r);
    ++r.ntypes;
    return t;
}

}  // namespace

void init_molecules(run& r) {
    for (int32_t& t : r.attype_of_z) t = -1;
    r.ntypes = 0;
}

void cmd_molecule(run& r, const char*, const char* args) {
    int n = 0, m = 0;
    std::sscanf(args, "%d %d", &n, &m);
    std::fprintf(r.out, "DESCRIPTION OF THE ASYMMETRIC UNIT:\n");
    std::fprintf(r.out, "---------------------------------- \n");
    std::fprintf(r.out, "Molecule number %d has %d atoms.\n", n, m);
    need(m <= NATINMOL, "RECOMPILE -- natinmol > NATINMOL");
    if (n < 0 || n >= NMOL) erroutf("molecule: molecule number %d outside 0 to %d", n, NMOL - 1);
    if (m < 0) erroutf("molecule: atom count %d outside 0 to %d", m, NATINMOL);

    moldef& mol = r.molecule[n];
    mol.natinmol = m;
    std::fprintf(
        r.out,
        "Reading atomic number, atomic symbol, cartesian coordinates and occupancy factor for the molecule number %d with %d atoms.\n\n",
        n, m);
    std::fprintf(r.out, "atnumber attype atsymbol   X        Y        Z     frac\n");
    std::fprintf(r.out, "---------------------------------------------------------\n\n");

    for (int j = 0; j < m; ++j) {
        if (!read_line(r, r.line))
            erroutf("molecule: end of input with %d of %d atom lines still expected", m - j, m);
        atom& a = mol.molatoms[j];
        scan_atom(r.line, a);
        need(a.atnumber <= NATNUMBER - 1, " molecule contains atomic number too high.");
        if (a.atnumber < 0)
            erroutf("molecule: atomic number %d outside 0 to %d", a.atnumber, NATNUMBER - 1);
        const int t = r.attype_of_z[a.atnumber];
        a.attype = t != -1 ? t : new_attype(r, a.atnumber);
        std::fprintf(r.out, "%3d %5d %4d %10s %8.4f %8.4f %8.4f %8.4f\n", j + 1, a.atnumber,
                     a.attype, a.atsymbol, a.x, a.y, a.z, a.frac);
    }
    std::fprintf(r.out, "\n");
}

}  // namespace dez
