#include "builder/structure.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder/placement.hpp"
#include "builder/rotations.hpp"
#include "core/errout.hpp"
#include "core/input.hpp"

namespace dez {

namespace {

// Integer value of a text as atoi reads it, held within the range of an int.
int text_int(const char* w) {
    const long k = std::strtol(w, nullptr, 10);
    return k > INT_MAX ? INT_MAX : k < INT_MIN ? INT_MIN : static_cast<int>(k);
}

// The argument text of a statement line: the character after the keyword is skipped unread,
// and a line that ends there has none.
const char* statement_args(const char* line, std::size_t kwlen) {
    return line[kwlen] == '\0' ? "" : line + kwlen + 1;
}

bool begins(const char* line, const char* kw, std::size_t kwlen) {
    return std::strncmp(line, kw, kwlen) == 0;
}

// Loads stored molecule `args` into the work copy, whole records.
void getmol(run& r, const char* args) {
    const int m = text_int(args);
    if (m < 0 || m >= NMOL) erroutf("getmol: molecule number %d outside 0 to %d", m, NMOL - 1);
    const moldef& mol = r.molecule[m];
    // A molecule announced with a negative count read no atoms.
    const int n = mol.natinmol < 0 ? 0 : mol.natinmol;
    need(n <= NATINMOL, "RECOMPILE -- NATINMOL too small");
    for (int p = 0; p < n; ++p) atcopy(mol.molatoms[p], r.wksp[p]);
    r.nwksp = n;
}

}  // namespace

void cmd_structure(run& r, const char*, const char* args) {
    std::fprintf(
        r.out,
        "STRUCTURE definition: molecule number, internal degrees of freedom, Eulerian angles, molecular positions.\n");
    const int nats = text_int(args);
    need(nats <= NATS, "RECOMPILE -- nats > NATS");
    if (nats < 0) erroutf("structure: atom count %d outside 0 to %d", nats, NATS);
    r.nats = nats;

    int nlines = 0;
    for (int count = 0; count < NPUTCMD; ++count) {
        if (!read_line(r, r.line)) break;
        std::fprintf(r.out, "%s\n", r.line);
        if (std::strncmp(r.line, "endstructure", 12) == 0) break;
        cut_newline(r.line);
        copy_text(r.putcmd[nlines], r.line, LINELEN);
        ++nlines;
    }
    std::fprintf(r.out, "The asymmetric unit has %d atoms, defined by %d lines in putcmd.\n\n",
                 r.nats, nlines);
    // The spare line of the table holds the end mark after a full block.
    r.putcmd[nlines][0] = '\0';
    std::fprintf(r.out, "\n");
}

void putatoms(run& r, const parvec& v) {
    r.lastatom = 0;
    r.nwksp = 0;  // the work copy is empty until the first "getmol"
    for (const char* line : r.putcmd) {
        if (line[0] == '\0') break;
        switch (line[0]) {
        case 'g':
            if (begins(line, "getmol", 6)) getmol(r, statement_args(line, 6));
            break;
        case 'r':
            if (begins(line, "rot_axis", 8))
                rot_axis(r, statement_args(line, 8), v);
            else if (begins(line, "rot_body_fix", 12))
                rot_body_fix(r, statement_args(line, 12), r.nwksp);
            else if (begins(line, "rot_body_var", 12))
                rot_body_var(r, statement_args(line, 12), r.nwksp, v);
            break;
        case 'p':
            if (begins(line, "putmol", 6)) putmol(r, statement_args(line, 6), r.nwksp, v);
            break;
        default:  // not a statement: skipped
            break;
        }
    }
    // Every user of the atom table reads nats entries: they must all come from this run.
    if (r.lastatom < r.nats)
        erroutf(
            "putatoms: the structure program placed %d atoms, fewer than the %d of the asymmetric unit",
            r.lastatom, r.nats);
}

void cmd_putatoms(run& r, const char*, const char*) {
    std::fprintf(r.out, "manually putting atoms into array\n");
    putatoms(r, r.curpar);
    for (int i = 0; i < r.nats; ++i) {
        const atom& a = r.atoms[i];
        std::fprintf(r.out, "%3d %3d %8.4f %8.4f %8.4f\n", i + 1, a.atnumber, a.x, a.y, a.z);
    }
}

}  // namespace dez
