/*
 * Turns the run's atom table into two text lists for other programs. Each command hands its
 * argument on as the file name, a notice goes to the run's output, and open_result, put and
 * close_result then write the list in that order.
 */
#include "output/coords.hpp"

#include <cstdio>

#include "output/outfile.hpp"

namespace dez {

void cmd_fullprofcoords(run& r, const char*, const char* args) { fullprof_file(r, args); }
void cmd_gsas(run& r, const char*, const char* args) { gsas_file(r, args); }

void fullprof_file(run& r, const char* name) {
    std::fprintf(r.out,
                 "The atomic coordinates in FULLPROF format have been printed in file called %s.\n",
                 name);
    std::fprintf(r.out, "\n");

    result_file f = open_result(r, "fullprofcoords", name);
    put(f,
        "This file contains the atomic coordinates in FULLPROF format. Please insert them in a *.pcr file using a text editor.\n");
    put(f, "Experiment: ");
    put(f, "%s \n", r.title);
    // Labels are the symbol and the index counted from 0; each atom line is followed by its
    // refinement codes, all zero.
    for (int n = 0; n < r.nats; ++n) {
        const atom& a = r.atoms[n];
        // The fixed 0.0 after the coordinates is Biso, and a.frac is the occupancy. A first atom
        // Si is labelled Si0 here but Si1 by ortep3_file, so the labels of the two files differ by
        // one.
        put(f, "%s%d  %s   %f %f %f 0.0 %f 0   0   0 \n", a.atsymbol, n, a.atsymbol, a.x, a.y, a.z,
            a.frac);
        put(f, "         0.000000 0.000000 0.000000 0.0 0.000000 0   0   0 \n");
    }
    close_result(f);
}

void gsas_file(run& r, const char* name) {
    std::fprintf(
        r.out,
        "The coordinates have been printed in a format appropiate for the program GSAS, in file called %s.\n",
        name);
    std::fprintf(
        r.out,
        "Please insert them in the respective GSAS menu, typing: @r, return, filename, return.\n");
    std::fprintf(r.out, "\n");

    result_file f = open_result(r, "gsas", name);
    // One atom-insertion line per atom, numbered from 1.
    for (int n = 1; n <= r.nats; ++n) {
        const atom& a = r.atoms[n - 1];
        // The occupancy comes last; no displacement value is written. Without atoms the file is
        // empty.
        put(f, "i %d %s %f %f %f %f / i / \n", n, a.atsymbol, a.x, a.y, a.z, a.frac);
    }
    close_result(f);
}

}  // namespace dez
