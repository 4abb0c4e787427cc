// The state of one run: every capacity, the four record types and every table and scalar,
// held in one struct of fixed-size arrays that is allocated once and passed explicitly.
// Nothing is allocated while a run goes on; a fresh run starts with every number 0 and every
// text empty, except the settings that start_run() gives their start values.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/numbers.hpp"
#include "core/rng.hpp"

namespace dez {

// Capacities of the tables.
constexpr int NINTENS = 300;   // reflections
constexpr int NSYM = 16;       // symmetry operators
constexpr int NPAR = 100;      // adjustable parameters in a vector
constexpr int NATINMOL = 103;  // atoms in one molecule and in the work copy
constexpr int NATOMTYPE = 10;  // atom types, so scattering-factor columns of a reflection
constexpr int NATS = 200;      // atoms of the asymmetric unit
constexpr int NMOL = 5;        // stored molecules, numbered 0 to 4
constexpr int NATNUMBER = 76;  // atomic numbers 0 to 75
constexpr int NPUTCMD = 100;   // lines of the structure program
constexpr int LINELEN = 200;   // bytes of a line (199 characters and the terminator)
constexpr int NCOSTAB = 1000;  // entries of the cosine table

constexpr int SYMTEXTLEN = 20;  // bytes of one operator text
constexpr int TITLELEN = 100;   // bytes of the title
constexpr int SGSYMLEN = 20;    // bytes of the space-group symbol (19 characters)
constexpr int ATSYMLEN = 12;    // bytes of an atom label (11 characters)

// The records keep their field layout as written: one field a line, comments aligned.
// clang-format off
struct reflection {
    int32_t h, k, l;
    int32_t mult;
    float iobs;              // observed intensity
    float twotheta;          // peak position, degrees
    float sigma;             // Gaussian standard deviation of the peak, degrees 2theta
    float f[NATOMTYPE];      // scattering factor of each atom type, Lorentz term included
    float overlap[5];        // overlap with itself and with the next four reflections
    float icalc;             // scaled calculated intensity of the latest evaluation
    float diff;              // icalc - iobs, as of the latest pattern report
};

struct atom {
    int32_t atnumber;
    int32_t attype;          // column of f used for this atom
    float frac;              // occupancy
    char atsymbol[ATSYMLEN];
    float x, y, z;           // cartesian (molecules, work copy) or fractional (atoms)
};

struct moldef {
    int32_t natinmol;
    atom molatoms[NATINMOL];
};

struct symop {
    float rot[3][3];  // rotation part, row by row
    float trans[3];   // translation, fractions of the cell edges
};

// Parameter values at 0 to NPAR-1, the agreement factor S of the structure last built from
// the vector at NPAR.
// clang-format on

using parvec = std::array<float, NPAR + 1>;
constexpr int SSLOT = NPAR;

// The structure program read once (builder/structure.cpp): one operation per statement that a
// build runs, with every number of the statement converted, so that a build reads no text.
enum class putkind : int32_t {
    getmol,        // load molecule `mol` into the work copy
    rot_axis,      // torsion of moving atoms putmoving[first, first+count) about atom1 -> atom2
    rot_body_fix,  // turn the work copy by the matrix rm
    rot_body_var,  // turn the work copy about `axis` by parameter par[0]
    putmol,        // place the work copy at shift, moved by the signed parameters par
    fail,          // a statement whose text a build always refuses: the refusal `why`
};
// The refusals that a statement's text decides; a build raises them when it reaches it.
enum class putfail : int32_t {
    getmol_molecule,  // molecule number `value` outside the table
    body_fix_no_params,
    body_var_no_params,
    body_var_parameter,  // parameter number `value`
    body_axis,           // an axis word that is not x, y or z
    putmol_parameter,    // parameter number `value`
};
// clang-format off
struct putop {
    putkind kind;
    putfail why;
    int32_t value;
    int32_t mol;            // getmol
    int32_t atom1, atom2;   // rot_axis, atom numbers from 1
    int32_t first, count;   // rot_axis, the moving atoms
    int32_t distinct;       // rot_axis: 1 when no moving atom is listed twice
    int32_t lo, span;       // rot_axis: moving atoms lo to lo+span-1 in order (span 0: not)
    int32_t axis;           // rot_body_var: 0 x, 1 y, 2 z
    int32_t par[3];         // parameter numbers from 1; putmol's are signed, 0 none
    float shift[3];         // putmol, fractions of the cell edges
    float rm[3][3];         // rot_body_fix
};
// clang-format on
struct putprogram {
    int32_t nops = 0;
    std::array<putop, NPUTCMD> ops = {};
    // Moving atoms of the torsions: a word takes a character and a blank at least.
    int32_t nmoving = 0;
    int32_t putmoving[NPUTCMD * LINELEN / 2] = {};
    // The parameter positions (from 0) that the program reads, each with the first operation
    // that reads it.
    int32_t nreads = 0;
    int32_t reads[NPAR] = {};
    int32_t first_reader[NPAR] = {};
    // The first "getmol" of each molecule and the first "putmol" (nops when none).
    int32_t first_getmol[NMOL] = {};
    int32_t first_putmol = 0;
    // After each operation: the molecule that the work copy holds (-1: none) and the last
    // "getmol" or rotation (-1: none), whose entry of the build holds the coordinates.
    int32_t mol_after[NPUTCMD] = {};
    int32_t coords_after[NPUTCMD] = {};
    // The first "putmol" at or after each operation (nops when none), one entry past the end.
    int32_t next_putmol[NPUTCMD + 1] = {};
};
// The last two builds, operation by operation, and what they were built from: a build starts
// again at the first operation whose inputs differ from those of one of them and takes the
// state before it from there. Two, because a search that rejects a trial puts its parameter
// back in the next one: the build before the rejected one is then the closer.
struct kept_builds {
    int32_t built = 0;  // operations of the latest build whose state holds for its inputs
    int32_t from = 0;   // the operation that the latest build started at
    // Each operation has two entries for the state after it; bit i of a record's `entry`
    // says which is the record's (operation i's entry 2i + bit).
    static constexpr int entry_words = (NPUTCMD + 63) / 64;
    struct record {
        int32_t built;  // operations whose state holds for the inputs below
        parvec par;     // the positions that the program reads
        uint64_t entry[entry_words];
        int which(int i) const { return int(entry[i / 64] >> (i % 64) & 1); }
    };
    std::array<record, 2> rec = {};
    int32_t nwksp[2 * NPUTCMD] = {};     // the work copy's atom count in each entry
    int32_t lastatom[2 * NPUTCMD] = {};  // the atoms placed in each entry
    int32_t latest = 0;                  // the record of the latest build
    std::array<moldef, NMOL> mol = {};   // each molecule as loaded; natinmol -1: none
    float cellconv[3][3] = {};
    int32_t wksp_mol = -1;  // the molecule whose records the work copy holds (-1: unknown)
    // The work copy's coordinates after each "getmol" and rotation, two entries per operation
    // (2i and 2i + 1), one array per axis so that a turn of many atoms runs several atoms at a
    // time. Each of those operations writes its own entry, so the state before any operation
    // is kept with no copy; the work copy's coordinates while a build runs are those of entry
    // `cur` (-1: none, an empty work copy), written back to wksp when the build ends.
    float xyz[2 * NPUTCMD][3][NATINMOL] = {};
    int32_t cur = -1;
    float* axis(int k) { return xyz[cur < 0 ? 0 : cur][k]; }
    // Forgets both builds: something wrote the tables behind their back.
    void forget() {
        built = rec[0].built = rec[1].built = 0;
        ++records_kept;
    }
    // Each "putmol" that wrote the records of its atoms (all but the coordinates) to the atom
    // table: where and how many, under which count of records_kept (the table and the
    // molecules unchanged since). While they hold, a "putmol" writes only the coordinates.
    uint64_t records_kept = 1;
    struct place_mark {
        uint64_t kept;  // 0: none
        int32_t at, count;
    };
    std::array<place_mark, NPUTCMD> placed = {};
    // The last two angles of each rotation by a parameter, with their cosine and sine (and a
    // body rotation's matrix): a search that puts a parameter back finds its angle here.
    struct angle {
        bool known;
        float theta;
        float c, s;
        float rm[3][3];
    };
    struct angles2 {
        angle a[2];
        int32_t older;  // the entry that a new angle replaces
    };
    std::array<angles2, NPUTCMD> angles = {};
    // The frame of each torsion as last built, with the bond atoms it was built from.
    struct frame {
        bool known;
        float ends[2][3];
        float fr[3][3];
    };
    std::array<frame, NPUTCMD> frames = {};
};

// The agreement factor's lane tables (calc/rfactor_fast.hpp): held through a pointer so that
// the run state needs nothing from the floors above it.
struct rftables;
// What the run keeps for its pictures (core/record.hpp).
struct picture_data;
using rftables_ptr = std::unique_ptr<rftables, void (*)(rftables*)>;

// What tests and the fuzz target replace: nothing else in a run differs between a test and a
// real run.
struct test_hooks {
    // Clock in whole seconds since the epoch; the wall clock when unset.
    std::time_t (*clock)() = nullptr;
    // Opens the files that commands name (reflection lists, result files); fopen when unset.
    FILE* (*opener)(const char* name, const char* mode) = nullptr;
    // Evaluations left before the run stops; negative: no limit.
    long budget = -1;
    // Evaluations made before the one during which `raise_signal` is raised (0: the first);
    // negative: none is raised. Stands in for a signal that arrives while a search runs.
    long raise_at = -1;
    int raise_signal = 0;
    // The most trials a search evaluates in one call; 0: as many as the evaluation takes.
    int trial_chunk = 0;
};

// Each group below names the module that writes it and the modules that read it.
struct run {
    // Written by the program entry; read by every module: the script comes from `in`, the
    // whole report goes to `out`.
    FILE* in = nullptr;
    FILE* out = nullptr;
    // Messages for the user beside the report (warnings, the copy of a fatal message); null:
    // none are shown.
    FILE* err = nullptr;
    // The folder that relative result-file names are written in; null: the working folder.
    // Reflection files are always read as named.
    const char* result_dir = nullptr;
    // Set to a signal number when the run is asked to stop (SIGINT, SIGTERM); null: never.
    const std::atomic<int>* stop = nullptr;
    // Evaluations made so far (search); atomic so that a batch can read it while the run goes on.
    std::atomic<long> evaluations{0};
    test_hooks hooks;
    // Where the search and the pattern report record what the pictures show; null: nothing
    // is recorded.
    picture_data* pictures = nullptr;
    // Seeded by start-up; drawn by search (params, anneal).
    rng random;

    // Written by the command loop (driver): the line being run; `ended` is set by "end".
    // `lineno` counts the script lines read so far, data lines included (core/input counts
    // them), so that a message can name the line it is about.
    char line[LINELEN] = {};
    bool ended = false;
    int lineno = 0;

    // Written by the word splitter (core/words): the text being split and the bounds of the
    // current word (start, end, end of the text).
    char pluckbuf[LINELEN] = {};
    int sp = 0, ep = 0, eep = 0;

    // Written by the reflection readers (setup) and, for icalc and diff, by the agreement
    // factor (calc) and the pattern report (output); f by the molecule reader (setup) through
    // the scattering factors (calc). Read by calc and output.
    std::array<reflection, NINTENS> intens = {};
    int32_t nintens = 0;
    float sumiobs = 0;  // sum of iobs over the reflections read
    // Counts the changes of nintens and of the reflections' h, k, l, mult and f: the fast
    // agreement factor lays those out once and lays them out again when this count moved.
    // Whatever writes them calls reflections_changed() (the reflection readers, the molecule
    // reader's new atom types, and tests that fill the table themselves).
    uint64_t reflection_edits = 0;

    // Written by "lattice" and "lambda" (setup); read by setup, calc and output.
    float cella = 0, cellb = 0, cellc = 0, alpha = 0, beta = 0, gama = 0;
    float cellconv[3][3] = {};  // cartesian to fractional coordinates
    float volume = 0;
    float lambda = 0;

    // Written by "title" (driver) and "spacegroup" (setup); read by output.
    char title[TITLELEN] = {};
    char space_group_symbol[SGSYMLEN] = {};

    // Written by "symm" and "symt" (setup); read by calc and output.
    int32_t nsym = 0;
    int32_t centrosym = 0;  // 1: each operator stands for itself and its inversion partner
    std::array<symop, NSYM> symelement = {};
    char symtext[NSYM][3][SYMTEXTLEN] = {};  // operator texts, as the result files write them
    char syminv[NSYM][3][SYMTEXTLEN] = {};   // the texts of the inversion partners

    // Written by "molecule" (setup); read by the builder. attype_of_z maps an atomic number
    // to its scattering-factor column (-1: none yet), ntypes counts the columns used.
    std::array<moldef, NMOL> molecule = {};
    int32_t attype_of_z[NATNUMBER] = {};
    int32_t ntypes = 0;

    // Written by "structure" (the program, with one spare line for the end mark, and nats)
    // and by putatoms (builder); read by calc and output.
    char putcmd[NPUTCMD + 1][LINELEN] = {};
    int32_t nats = 0;                      // atoms of the asymmetric unit
    std::array<atom, NATS> atoms = {};     // the asymmetric unit, fractional coordinates
    std::array<atom, NATINMOL> wksp = {};  // the work copy of the molecule being placed
    int32_t nwksp = 0;                     // atom count of the work copy
    int32_t lastatom = 0;                  // atoms placed so far by the running program

    // Written by "structure" (builder), from putcmd; read by putatoms.
    putprogram prog;
    // Written by putatoms (builder), its own record of the last build; read by putatoms.
    kept_builds build;

    // Written by "params" (search); read by search and the builder.
    int32_t npar = 0;
    float d_range[2 * NPAR] = {};  // all minima, then all maxima

    // Written by search: the settings of "algorithm" and "anneal" and the run-held vectors;
    // read by search and output.
    int32_t algorithm = 0;
    int32_t jumppar = 0;
    float anneal_t0 = 0, anneal_tfactor = 0, anneal_tfinal = 0;
    int32_t anneal_ncycles = 0;
    parvec curpar = {}, trypar = {}, bestpar = {};

    // The agreement factor's own work space (calc): the cosine table, filled at start-up,
    // the expanded atoms of the latest evaluation and the fast kernel's lane tables.
    float costab[NCOSTAB] = {};
    // Fractional coordinates of every atom under every operator. One entry more than the
    // largest structure: the fast kernel reads the phase of the term after the last one ahead
    // of time, and finds zeros there.
    float eachatom[(NATS * NSYM + 1) * 3] = {};
    rftables_ptr fast{nullptr, nullptr};
};

// Marks the reflections' indices, multiplicities, scattering factors or count as changed.
inline void reflections_changed(run& r) { ++r.reflection_edits; }

}  // namespace dez
