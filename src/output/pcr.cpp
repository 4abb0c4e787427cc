/*
 * Writes a FULLPROF control file from top to bottom in the order its reader expects. Values are
 * found by their position, and lines starting with ! only label the columns below them, so a data
 * line that is dropped or moved shifts the meaning of what follows. Values from the run are set
 * between fixed ones, and the file takes its final name only in close_result.
 */
#include "output/pcr.hpp"

#include <cstdio>

#include "output/outfile.hpp"

namespace dez {

namespace {

// The leading ! makes this separator a comment for FULLPROF, so it can stand between data lines.
const char dashes[] =
    "!------------------------------------------------------------------------------- \n";

}  // namespace

void cmd_fullprofpcr(run& r, const char*, const char* args) { ortep3_file(r, args); }

void ortep3_file(run& r, const char* name) {
    std::fprintf(
        r.out,
        "An input file for the program FULLPROF, called %s has been printed. Some parameters are appropiate for data taken at the Z7I2 beamline, Vadede.\n",
        name);
    std::fprintf(
        r.out, "The crystal structure can be visualized with the program ORTEP-3 for Windows. \n");
    std::fprintf(r.out, "\n");

    result_file f = open_result(r, "fullprofpcr", name);
    put(f, "COMMC: ");
    // An empty title does no harm here, because the line already holds COMMC.
    put(f, "%s \n", r.title);
    put(f, "! Files => DAT-file: **,  PCR-file: ** \n");
    put(f, "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor  \n");
    // Nph, the third value, is 1 and matches the single phase block below. Npr is 12 here and
    // again in the phase's own line.
    put(f, "   0  12   1   0   0   0   1   1   0   0   1   0   0   0   0   0   0  \n");
    put(f, "!                                                                     \n");
    put(f, "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana  \n");
    put(f, "   0   0   1   1   1   0   0   0   1   1   4   1   1   1   0   0   0  \n");
    put(f, "!\n");
    put(f, "! lambda1 Lambda2    Ratio   Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz \n");
    // One wavelength, given as both lambda1 and Lambda2.
    put(f, "%f %f 1.0000 15.1000 20.0000  0.7899  0.0000   34.00    0.0000 \n", r.lambda, r.lambda);
    put(f, "!\n");
    put(f, "!NCY Eps R_at R_an R_pr R_gl     Thmin       Step       Thmax    PSD    Sent0 \n");
    // Thmin 2, Step 0.002 and Thmax 40 span 19000 steps; the range stays the same whatever the
    // wavelength.
    put(f, "  5 0.30 0.50 0.50 0.50 0.50      2.0000     0.0020    40.0000  0.000  0.000  \n");
    put(f, "!\n");
    put(f, "!\n");
    // This count must agree with the nonzero codes below: 11.0 for the scale is parameter 1, and
    // 21.0 to 71.0 are parameters 2 to 7, which makes 7.
    put(f, "       7    !Number of refined parameters \n");
    put(f, "!\n");
    put(f, "!  Zero    Code    Sycos    Code   Sysin    Code  Lambda     Code MORE  \n");
    put(f, "  0.0000    0.00  0.0000    0.00  0.0000    0.00 0.000000    0.00   0  \n");
    put(f, "0.1    0.1    0.1   0.01    0.01    0.01 \n");
    // Codes for the six values of the line above. A code is ten times the parameter number plus
    // the shift multiplier, so 21.0 means parameter 2 with multiplier 1.
    put(f, "21.0  31.0   41.0   51.0    61.0    71.0  \n");
    put(f, "%s", dashes);
    put(f, "!  Data for PHASE number:   1  ==> Current R_Bragg:    none  \n");
    put(f, "%s", dashes);
    // An empty phase-name line would be skipped as a comment and shift every later line of
    // the phase, so an untitled run gets a name.
    put(f, "%s \n", r.title[0] != '\0' ? r.title : "solution");
    put(f, "!\n");
    put(f, "!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More \n");
    // Nat tells the reader how many atoms follow, so it has to equal the number of line pairs the
    // loop below writes; both come from r.nats.
    put(f, "  %d 0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0  12   0  \n", r.nats);
    put(f, "!\n");
    put(f, "%s                  <--Space group symbol \n", r.space_group_symbol);
    put(f, "!Atom Typ       X        Y        Z     Biso      Occ     In Fin N_t  /Codes \n");
    // Labels count from 1; each atom line is followed by its refinement codes, all zero.
    for (int n = 1; n <= r.nats; ++n) {
        const atom& a = r.atoms[n - 1];
        put(f, "%s%d  %s   %f %f %f 0.0 %f 0   0   0 \n", a.atsymbol, n, a.atsymbol, a.x, a.y, a.z,
            a.frac);
        put(f, "         0.000000 0.000000 0.000000 0.0 0.000000 0   0   0 \n");
    }
    put(f, "!  Scale       Shape1      Bov     Str1     Str2     Str3    Strain-Model \n");
    put(f, "0.10000E-03    0.5000   0.0000   0.0000   0.0000   0.0000       0  \n");
    // The scale is the one phase value that is refined, as parameter 1; the zeros keep the shape,
    // Bov and strain values fixed.
    put(f, "     11.00000     0.00     0.00     0.00     0.00     0.00  \n");
    put(f, "!      U        V         W          X         Y       GauSiz   LorSiz Size-Model  \n");
    put(f, "   0.00000   0.00000   0.00025   0.00000   0.00000   0.00000   0.00000   0  \n");
    put(f, "       0.00      0.00      0.00      0.00      0.00      0.00      0.00  \n");
    put(f, "!     a          b         c        alpha      beta       gamma \n");
    put(f, "%f %f %f %f %f %f \n", r.cella, r.cellb, r.cellc, r.alpha, r.beta, r.gama);
    // Zero codes hold the cell at the run's values during refinement.
    put(f, "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000  \n");
    put(f, "!  Pref1  Pref2   Asy1    Asy2    Asy3     Asy4  \n");
    put(f, " 1.00000 0.00000 0.00000 0.00000 0.00000 0.00000  \n");
    put(f, "    0.00    0.00    0.00    0.00    0.00    0.00 \n");
    put(f, "!Additional Shape parameters \n");
    // SHP1 and SHP2 are each followed by their own code, zero for both, so they stay at 0.012.
    put(f, "   0.01200    0.00   0.01200    0.00            SHAPE: SHP1 CSHP1 & SHP2 CSHP2  \n");
    close_result(f);
}

}  // namespace dez
