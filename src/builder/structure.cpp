#include "builder/structure.hpp"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "builder/placement.hpp"
#include "builder/rotations.hpp"
#include "core/errout.hpp"
#include "core/input.hpp"
#include "core/words.hpp"

namespace dez {

namespace {

// The argument text of a statement line: the character after the keyword is skipped unread,
// and a line that ends there has none.
const char* statement_args(const char* line, std::size_t kwlen) {
    return line[kwlen] == '\0' ? "" : line + kwlen + 1;
}

// Loads stored molecule `args` into the work copy, whole records.
void getmol(run& r, const char* args) {
    const int m = word_int(args);
    if (m < 0 || m >= NMOL) erroutf("getmol: molecule number %d outside 0 to %d", m, NMOL - 1);
    const moldef& mol = r.molecule[m];
    // A molecule announced with a negative count read no atoms.
    const int n = mol.natinmol < 0 ? 0 : mol.natinmol;
    need(n <= NATINMOL, "RECOMPILE -- NATINMOL too small");
    for (int p = 0; p < n; ++p) atcopy(mol.molatoms[p], r.wksp[p]);
    r.nwksp = n;
}

// The statements of the structure program: a line that begins with a keyword runs its
// statement on the rest of the line; any other line is skipped. No keyword begins another.
struct statement {
    std::string_view keyword;
    void (*fn)(run& r, const char* args, const parvec& v);
};
const statement statement_table[] = {
    {"getmol", [](run& r, const char* a, const parvec&) { getmol(r, a); }},
    {"rot_axis", [](run& r, const char* a, const parvec& v) { rot_axis(r, a, v); }},
    {"rot_body_fix", [](run& r, const char* a, const parvec&) { rot_body_fix(r, a, r.nwksp); }},
    {"rot_body_var",
     [](run& r, const char* a, const parvec& v) { rot_body_var(r, a, r.nwksp, v); }},
    {"putmol", [](run& r, const char* a, const parvec& v) { putmol(r, a, r.nwksp, v); }},
};

}  // namespace

void cmd_structure(run& r, const char*, const char* args) {
    std::fprintf(
        r.out,
        "STRUCTURE definition: molecule number, internal degrees of freedom, Eulerian angles, molecular positions.\n");
    const int nats = word_int(args);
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
        for (const statement& s : statement_table) {
            if (std::strncmp(line, s.keyword.data(), s.keyword.size()) == 0) {
                s.fn(r, statement_args(line, s.keyword.size()), v);
                break;
            }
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
