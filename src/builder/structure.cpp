#include "builder/structure.hpp"

#include <algorithm>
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

// Loads stored molecule m, a number of the table, into the work copy, whole records.
void load_molecule(run& r, int m) {
    const moldef& mol = r.molecule[m];
    // A molecule announced with a negative count read no atoms.
    const int n = mol.natinmol < 0 ? 0 : mol.natinmol;
    need(n <= NATINMOL, "RECOMPILE -- NATINMOL too small");
    for (int p = 0; p < n; ++p) atcopy(mol.molatoms[p], r.wksp[p]);
    r.nwksp = n;
}

void getmol(run& r, const char* args) {
    const int m = word_int(args);
    if (m < 0 || m >= NMOL) erroutf("getmol: molecule number %d outside 0 to %d", m, NMOL - 1);
    load_molecule(r, m);
}

// Each statement read into its operation: the words converted as the statement converts them
// when it runs, and a text that the statement always refuses turned into that refusal.
putop fails(putfail why, int value = 0) {
    putop op = {};
    op.kind = putkind::fail;
    op.why = why;
    op.value = value;
    return op;
}

putop read_getmol(run&, const char* args) {
    const int m = word_int(args);
    if (m < 0 || m >= NMOL) return fails(putfail::getmol_molecule, m);
    putop op = {};
    op.kind = putkind::getmol;
    op.mol = m;
    return op;
}

putop read_rot_axis(run& r, const char* args) {
    init_pluck(r, args);
    putop op = {};
    op.kind = putkind::rot_axis;
    op.atom1 = word_int(pluck(r));
    op.atom2 = word_int(pluck(r));
    // Checked when the statement runs, after the atom numbers, which depend on the molecule.
    op.par[0] = word_int(pluck(r));
    putprogram& p = r.prog;
    op.first = p.nmoving;
    // A line holds at most LINELEN / 2 words: the table has room for a full program.
    for (const char* w = pluck(r); w[0] != '\0'; w = pluck(r))
        p.putmoving[p.nmoving++] = word_int(w);
    op.count = p.nmoving - op.first;
    op.distinct = 1;
    for (int i = op.first; i < p.nmoving; ++i)
        for (int j = op.first; j < i; ++j)
            if (p.putmoving[i] == p.putmoving[j]) op.distinct = 0;
    op.lo = op.count > 0 ? p.putmoving[op.first] : 0;
    op.span = op.count;
    // In 64 bits: an atom number read from the text may be the largest int.
    for (int i = 1; i < op.count; ++i)
        if (int64_t(p.putmoving[op.first + i]) != int64_t(op.lo) + i) op.span = 0;
    return op;
}

putop read_rot_body_fix(run& r, const char* args) {
    init_pluck(r, args);
    const char* axis = pluck(r);
    const char* angle = pluck(r);
    if (axis[0] == '\0' || angle[0] == '\0') return fails(putfail::body_fix_no_params);
    const int k = axis_index(axis);
    if (k < 0) return fails(putfail::body_axis);
    putop op = {};
    op.kind = putkind::rot_body_fix;
    op.axis = k;
    body_matrix(k, static_cast<float>(std::strtod(angle, nullptr)), op.rm);
    return op;
}

putop read_rot_body_var(run& r, const char* args) {
    init_pluck(r, args);
    const char* axis = pluck(r);
    const char* par = pluck(r);
    if (axis[0] == '\0' || par[0] == '\0') return fails(putfail::body_var_no_params);
    const int k = word_int(par);
    if (k < 1 || k > NPAR) return fails(putfail::body_var_parameter, k);
    const int a = axis_index(axis);
    if (a < 0) return fails(putfail::body_axis);
    putop op = {};
    op.kind = putkind::rot_body_var;
    op.axis = a;
    op.par[0] = k;
    return op;
}

putop read_putmol(run& r, const char* args) {
    init_pluck(r, args);
    putop op = {};
    op.kind = putkind::putmol;
    for (float& s : op.shift) s = static_cast<float>(std::strtod(pluck(r), nullptr));
    for (int32_t& k : op.par) {
        k = word_int(pluck(r));
        if (k > NPAR || k < -NPAR) return fails(putfail::putmol_parameter, k);
    }
    return op;
}

[[noreturn]] void refuse(const putop& op) {
    switch (op.why) {
    case putfail::getmol_molecule:
        erroutf("getmol: molecule number %d outside 0 to %d", op.value, NMOL - 1);
    case putfail::body_fix_no_params: errout("in rot_body_fix, no params");
    case putfail::body_var_no_params: errout("in rot_body_var, no params");
    case putfail::body_var_parameter:
        erroutf("rot_body_var: parameter number %d outside 1 to %d", op.value, NPAR);
    case putfail::body_axis: errout("in rot_body_fix, cant understand axis");
    case putfail::putmol_parameter:
        erroutf("putmol: parameter number %d outside -%d to %d", op.value, NPAR, NPAR);
    }
    std::abort();
}

// The statements of the structure program: a line that begins with a keyword runs its
// statement on the rest of the line; any other line is skipped. No keyword begins another.
struct statement {
    std::string_view keyword;
    void (*fn)(run& r, const char* args, const parvec& v);  // the statement read as it runs
    putop (*read)(run& r, const char* args);                // the statement read once
};
const statement statement_table[] = {
    {"getmol", [](run& r, const char* a, const parvec&) { getmol(r, a); }, read_getmol},
    {"rot_axis", [](run& r, const char* a, const parvec& v) { rot_axis(r, a, v); }, read_rot_axis},
    {"rot_body_fix", [](run& r, const char* a, const parvec&) { rot_body_fix(r, a, r.nwksp); },
     read_rot_body_fix},
    {"rot_body_var", [](run& r, const char* a, const parvec& v) { rot_body_var(r, a, r.nwksp, v); },
     read_rot_body_var},
    {"putmol", [](run& r, const char* a, const parvec& v) { putmol(r, a, r.nwksp, v); },
     read_putmol},
};

// The statement whose keyword begins the line, or null.
const statement* statement_of(const char* line) {
    for (const statement& s : statement_table)
        if (std::strncmp(line, s.keyword.data(), s.keyword.size()) == 0) return &s;
    return nullptr;
}

// The parameter positions (from 0) that an operation reads.
int reads_of(const putop& op, int32_t out[3]) {
    int n = 0;
    switch (op.kind) {
    case putkind::rot_axis:
        if (op.par[0] >= 1 && op.par[0] <= NPAR) out[n++] = op.par[0] - 1;
        break;
    case putkind::rot_body_var: out[n++] = op.par[0] - 1; break;
    case putkind::putmol:
        for (int k : op.par)
            if (k != 0) out[n++] = (k > 0 ? k : -k) - 1;
        break;
    default: break;
    }
    return n;
}

// Loads molecule m into the work copy and its coordinates into entry i of the build.
void load_axes(run& r, int m, int i) {
    load_molecule(r, m);
    kept_builds& b = r.build;
    b.wksp_mol = m;
    float* x = b.xyz[i][0];
    float* y = b.xyz[i][1];
    float* z = b.xyz[i][2];
    for (int p = 0; p < r.nwksp; ++p) {
        x[p] = r.wksp[p].x;
        y[p] = r.wksp[p].y;
        z[p] = r.wksp[p].z;
    }
    b.cur = i;
}

// Runs operation i; e is the coordinate entry it writes.
void run_op(run& r, int i, int e, const parvec& v) {
    const putop& op = r.prog.ops[i];
    switch (op.kind) {
    case putkind::getmol: load_axes(r, op.mol, e); break;
    case putkind::rot_axis: run_rot_axis(r, op, v, r.build.angles[i], r.build.frames[i], e); break;
    case putkind::rot_body_fix: turn_body_axes(r.build, e, op.rm, r.nwksp); break;
    case putkind::rot_body_var: run_rot_body_var(r, op, v, r.build.angles[i], e); break;
    case putkind::putmol: {
        // The records of the work copy's atoms are those of its molecule as loaded, which no
        // rotation changes: when this operation placed them at the same spot since the table
        // and the molecules last changed, they are there still.
        kept_builds::place_mark& pl = r.build.placed[i];
        const bool kept =
            pl.kept == r.build.records_kept && pl.at == r.lastatom && pl.count == r.nwksp;
        run_putmol(r, op, v, kept);
        pl = {r.build.records_kept, r.lastatom - r.nwksp, r.nwksp};
        break;
    }
    case putkind::fail: refuse(op);
    }
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Cuts both builds at the first operation whose molecule or cell differs from those they were
// built from, and brings the record of those inputs up to date.
void shared_restart(run& r) {
    const putprogram& p = r.prog;
    kept_builds& b = r.build;
    int s = p.nops;
    for (int m = 0; m < NMOL; ++m) {
        if (p.first_getmol[m] >= p.nops) continue;
        const moldef& mol = r.molecule[m];
        moldef& was = b.mol[m];
        const int n = mol.natinmol < 0 ? 0 : mol.natinmol;
        if (n > NATINMOL) {
            was.natinmol = -1;  // refused when it is loaded
            ++b.records_kept;
            s = std::min(s, p.first_getmol[m]);
            if (b.wksp_mol == m) b.wksp_mol = -1;
        } else if (was.natinmol != n ||
                   std::memcmp(was.molatoms, mol.molatoms, sizeof(atom) * std::size_t(n)) != 0) {
            was.natinmol = n;
            std::memcpy(was.molatoms, mol.molatoms, sizeof(atom) * std::size_t(n));
            ++b.records_kept;  // the records placed from it are no longer its own
            s = std::min(s, p.first_getmol[m]);
            if (b.wksp_mol == m) b.wksp_mol = -1;
        }
    }
    if (std::memcmp(b.cellconv, r.cellconv, sizeof b.cellconv) != 0) {
        std::memcpy(b.cellconv, r.cellconv, sizeof b.cellconv);
        s = std::min(s, p.first_putmol);
    }
    for (kept_builds::record& rc : b.rec) rc.built = std::min(rc.built, s);
}

// The first operation that reads a parameter whose bits differ from those of each record (or
// the end of what it holds), and the number of such parameters.
void restarts(const putprogram& p, const kept_builds& b, const parvec& v, int s[2], int ndiff[2]) {
    int s0 = b.rec[0].built, s1 = b.rec[1].built, n0 = 0, n1 = 0;
    for (int i = 0; i < p.nreads; ++i) {
        const int k = p.reads[i];
        const int f = p.first_reader[k];
        // Without branches: which parameter differs follows no pattern.
        const int d0 = !same_bits(v[k], b.rec[0].par[k]);
        const int d1 = !same_bits(v[k], b.rec[1].par[k]);
        s0 = std::min(s0, d0 ? f : INT_MAX);
        s1 = std::min(s1, d1 ? f : INT_MAX);
        n0 += d0;
        n1 += d1;
    }
    s[0] = s0;
    s[1] = s1;
    ndiff[0] = n0;
    ndiff[1] = n1;
}

// Puts back the state after operation s - 1 of build `from`. The atoms placed before it are
// still in the table: later operations write only beyond them; the coordinates are in the
// entry of the last "getmol" or rotation before it.
void restore(run& r, const kept_builds::record& from, int s) {
    kept_builds& b = r.build;
    if (s == 0) {
        r.lastatom = 0;
        r.nwksp = 0;  // the work copy is empty until the first "getmol"
        b.cur = -1;
        return;
    }
    const int i = s - 1;
    const int e = 2 * i + from.which(i);
    const int n = b.nwksp[e];
    r.lastatom = b.lastatom[e];
    r.nwksp = n;
    const int c = r.prog.coords_after[i];
    b.cur = c < 0 ? -1 : 2 * c + from.which(c);
    const int m = r.prog.mol_after[i];
    if (m < 0 || n == 0) return;
    if (b.wksp_mol != m) {
        const atom* src = b.mol[m].molatoms;
        for (int a = 0; a < n; ++a) r.wksp[a] = src[a];
        b.wksp_mol = m;
    }
}

// Keeps the state after operation i in entry e of record rc.
void record(run& r, kept_builds::record& rc, int i, int e) {
    kept_builds& b = r.build;
    b.nwksp[e] = r.nwksp;
    b.lastatom[e] = r.lastatom;
    rc.built = i + 1;
    b.built = i + 1;
}

// Writes the build's coordinates into the work copy when the build ends, a refusal included.
struct axes_to_wksp {
    run& r;
    ~axes_to_wksp() {
        kept_builds& b = r.build;
        const float* x = b.axis(0);
        const float* y = b.axis(1);
        const float* z = b.axis(2);
        const int n = r.nwksp;
        atom* const w = r.wksp.data();
        // The work copy and the build are apart: no store changes a later load.
        DEZ_APART
        for (int p = 0; p < n; ++p) {
            w[p].x = x[p];
            w[p].y = y[p];
            w[p].z = z[p];
        }
    }
};

// Every user of the atom table reads nats entries: they must all come from this run.
void check_placed(const run& r) {
    if (r.lastatom < r.nats)
        erroutf(
            "putatoms: the structure program placed %d atoms, fewer than the %d of the asymmetric unit",
            r.lastatom, r.nats);
}

}  // namespace

void compile_structure(run& r) {
    putprogram& p = r.prog;
    p.nops = 0;
    p.nmoving = 0;
    // The end mark comes after at most NPUTCMD lines.
    for (int i = 0; i < NPUTCMD; ++i) {
        const char* line = r.putcmd[i];
        if (line[0] == '\0') break;
        const statement* s = statement_of(line);
        if (s != nullptr) p.ops[p.nops++] = s->read(r, statement_args(line, s->keyword.size()));
    }

    p.nreads = 0;
    for (int32_t& f : p.first_reader) f = -1;
    for (int32_t& f : p.first_getmol) f = p.nops;
    p.first_putmol = p.nops;
    int mol = -1, coords = -1;
    for (int i = 0; i < p.nops; ++i) {
        const putop& op = p.ops[i];
        int32_t reads[3];
        const int n = reads_of(op, reads);
        for (int j = 0; j < n; ++j) {
            if (p.first_reader[reads[j]] >= 0) continue;
            p.first_reader[reads[j]] = i;
            p.reads[p.nreads++] = reads[j];
        }
        switch (op.kind) {
        case putkind::getmol:
            p.first_getmol[op.mol] = std::min(p.first_getmol[op.mol], i);
            mol = op.mol;
            coords = i;
            break;
        case putkind::rot_axis:
        case putkind::rot_body_fix:
        case putkind::rot_body_var: coords = i; break;
        case putkind::putmol: p.first_putmol = std::min(p.first_putmol, i); break;
        case putkind::fail: break;
        }
        p.mol_after[i] = mol;
        p.coords_after[i] = coords;
    }
    p.next_putmol[p.nops] = p.nops;
    for (int i = p.nops - 1; i >= 0; --i)
        p.next_putmol[i] = p.ops[i].kind == putkind::putmol ? i : p.next_putmol[i + 1];
    r.build.forget();
    r.build.wksp_mol = -1;
    r.build.cur = -1;
    for (kept_builds::angles2& as : r.build.angles)
        for (kept_builds::angle& a : as.a) a.known = false;
    for (kept_builds::frame& f : r.build.frames) f.known = false;
}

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
    compile_structure(r);
}

void putatoms(run& r, const parvec& v) {
    const putprogram& p = r.prog;
    kept_builds& b = r.build;
    shared_restart(r);
    // Start from the build that holds more of this one; the atom table holds the latest
    // build's atoms, so the other can be taken only up to the first "putmol" that the latest
    // would rerun. Of two that hold as much, the one with fewer changed parameters, which the
    // search more likely comes back to, is kept.
    const int l = b.latest, o = 1 - l;
    int st[2], nd[2];
    restarts(p, b, v, st, nd);
    const int sl = st[l];
    const int so = std::min(st[o], p.next_putmol[sl]);
    const int base = so > sl || (so == sl && nd[o] < nd[l]) ? o : l;
    const int s = base == o ? so : sl;
    // The new build goes into the other record: it shares the base's entries before s and
    // takes the base's unused entries from s on.
    const kept_builds::record& from = b.rec[base];
    kept_builds::record& to = b.rec[1 - base];
    restore(r, from, s);
    for (int w = 0; w < kept_builds::entry_words; ++w) {
        const int lo = w * 64;
        const uint64_t before = s >= lo + 64 ? ~uint64_t(0)
                                : s <= lo    ? uint64_t(0)
                                             : (uint64_t(1) << (s - lo)) - 1;
        to.entry[w] = from.entry[w] ^ ~before;
    }
    for (int i = 0; i < p.nreads; ++i) to.par[p.reads[i]] = v[p.reads[i]];
    to.built = s;
    b.latest = 1 - base;
    b.built = s;
    b.from = s;
    {
        const axes_to_wksp sync{r};
        for (int i = s; i < p.nops; ++i) {
            const int e = 2 * i + to.which(i);
            run_op(r, i, e, v);
            record(r, to, i, e);
        }
    }
    check_placed(r);
}

void putatoms_text(run& r, const parvec& v) {
    r.build.forget();  // this build writes the tables behind the records' back
    r.build.wksp_mol = -1;
    r.lastatom = 0;
    r.nwksp = 0;
    for (const char* line : r.putcmd) {
        if (line[0] == '\0') break;
        if (const statement* s = statement_of(line))
            s->fn(r, statement_args(line, s->keyword.size()), v);
    }
    check_placed(r);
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
