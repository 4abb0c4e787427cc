// The state of one run: every capacity, the four record types and every table and scalar,
// held in one struct of fixed-size arrays that is allocated once and passed explicitly.
// Nothing is allocated while a run goes on; a fresh run starts with every number 0 and every
// text empty, except the settings that start_run() gives their start values.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>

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

// Degrees per radian, as every angle conversion of the program uses it.
constexpr double deg_per_rad = 57.29577951;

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
using parvec = std::array<float, NPAR + 1>;
constexpr int SSLOT = NPAR;

// Tables that the fast agreement factor lays out for its loop across reflections: the (cos, -sin)
// pairs of the phase indices -999..999, placed so that neither |i| nor the quarter-cycle shift
// needs a branch, and the reflections' indices, multiplicities and scattering factors as
// contiguous lanes. The pairs are built from costab at the first evaluation (costab never
// changes after start-up); the reflection lanes are refilled at every evaluation.
constexpr int NLANES = 304;  // NINTENS rounded up to whole blocks of 16 lanes
struct rftables {
    bool ready = false;  // cossin holds costab's values
    // cossin[p + 1000], p = i for i >= 0 and i - 1 for i < 0: costab[|i|], costab[i + 250 wrapped]
    alignas(32) float cossin[2 * NCOSTAB][2] = {};
    alignas(32) float hf[NLANES] = {}, kf[NLANES] = {}, lf[NLANES] = {};
    alignas(32) float multf[NLANES] = {};
    alignas(32) float f[NATOMTYPE][NLANES] = {};  // f[t][n]: scattering factor of type t
    alignas(32) float sums[NLANES] = {};          // unscaled intensity of each reflection
    // Per term (atom a under operator s, at a * nsym + s): the offset of its atom type's column
    // in f and its occupancy.
    int32_t termf[NATS * NSYM] = {};
    float termfrac[NATS * NSYM] = {};
};

struct run {
    // Streams: the script comes from `in`, the whole report goes to `out`.
    FILE* in = nullptr;
    FILE* out = nullptr;
    // Clock in whole seconds since the epoch; tests fix it.
    std::time_t (*clock)() = nullptr;
    // Opens the files that commands name (reflection lists, result files); fopen when unset.
    // The fuzz target points every name at its own scratch file.
    FILE* (*opener)(const char* name, const char* mode) = nullptr;
    // Evaluations left before the run stops; negative: no limit. The fuzz target bounds it.
    long budget = -1;
    rng random;

    // Command line buffer.
    char line[LINELEN] = {};

    // Reflections.
    std::array<reflection, NINTENS> intens = {};
    int32_t nintens = 0;
    float sumiobs = 0;

    // Cell and wavelength.
    float cella = 0, cellb = 0, cellc = 0, alpha = 0, beta = 0, gama = 0;
    float cellconv[3][3] = {};
    float volume = 0;
    float lambda = 0;

    char title[TITLELEN] = {};
    char space_group_symbol[SGSYMLEN] = {};

    // Symmetry operators.
    int32_t nsym = 0;
    int32_t centrosym = 0;
    std::array<symop, NSYM> symelement = {};
    char symtext[NSYM][3][SYMTEXTLEN] = {};
    char syminv[NSYM][3][SYMTEXTLEN] = {};

    // Molecules and the structure program; putcmd holds one spare line for the end mark.
    std::array<moldef, NMOL> molecule = {};
    char putcmd[NPUTCMD + 1][LINELEN] = {};
    int32_t nats = 0;
    std::array<atom, NATS> atoms = {};
    std::array<atom, NATINMOL> wksp = {};
    int32_t nwksp = 0;  // atom count of the work copy
    int32_t lastatom = 0;

    // Parameters.
    int32_t npar = 0;
    float d_range[2 * NPAR] = {};  // all minima, then all maxima

    // Agreement factor work space.
    float costab[NCOSTAB] = {};
    // One entry more than the largest structure: the fast kernel reads the phase of the term
    // after the last one ahead of time, and finds zeros there.
    float eachatom[(NATS * NSYM + 1) * 3] = {};
    rftables fast;

    // Word splitter.
    char pluckbuf[LINELEN] = {};
    int sp = 0, ep = 0, eep = 0;

    // Run-held settings and vectors.
    int32_t algorithm = 0;
    int32_t jumppar = 0;
    float anneal_t0 = 0, anneal_tfactor = 0, anneal_tfinal = 0;
    int32_t anneal_ncycles = 0;
    parvec curpar = {}, trypar = {}, bestpar = {};
    int32_t attype_of_z[NATNUMBER] = {};
    int32_t ntypes = 0;

    bool ended = false;  // set by "end"
};

}  // namespace dez
