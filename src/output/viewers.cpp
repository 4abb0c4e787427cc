/*
 * Writes the current structure in the keyword formats of two viewers. Each command passes its
 * argument on as the file name; the writer prints a notice, opens the result file, puts title,
 * cell, atoms and space group in that order, and closes it to put it in place. Only the atoms of
 * the table are listed, and their occupancies are left out.
 */
#include "output/viewers.hpp"

#include <cstdio>

#include "output/outfile.hpp"

namespace dez {

void cmd_moldraw(run& r, const char*, const char* args) { moldraw_file(r, args); }
void cmd_schakal(run& r, const char*, const char* args) { schakal_file(r, args); }

void moldraw_file(run& r, const char* name) {
    std::fprintf(
        r.out,
        "VISUALIZATION FILES: An input file for the program  MOLDRAW, called %s has been printed.\n",
        name);
    std::fprintf(r.out, "-------------------\n");
    std::fprintf(r.out, "\n");

    result_file f = open_result(r, "moldraw", name);
    put(f, "TITLE  \n");
    put(f, "%s \n", r.title);
    put(f, "CELL \n");
    put(f, "%f %f %f %f %f %f \n", r.cella, r.cellb, r.cellc, r.alpha, r.beta, r.gama);
    put(f, "COORD \n");
    for (int i = 0; i < r.nats; ++i) {
        const atom& a = r.atoms[i];
        // Atoms are identified by atomic number alone, without a label. With no atoms, the closing
        // line of zeros is the whole list.
        put(f, "%d %f %f %f \n", a.atnumber, a.x, a.y, a.z);
    }
    // A line of four zeros closes the coordinate list.
    put(f, "0   0   0   0 \n");
    put(f, "GROUP \n");
    put(f, "%s \n", r.space_group_symbol);
    close_result(f);
}

void schakal_file(run& r, const char* name) {
    std::fprintf(
        r.out,
        "VISUALIZATION FILES: An input file for the program SCHAKAL, called %s has been printed.\n",
        name);
    std::fprintf(r.out, "-------------------\n");
    std::fprintf(r.out, "\n");

    result_file f = open_result(r, "schakal", name);
    put(f, "TITL   ");
    put(f, "%s \n", r.title);
    put(f, "CELL   ");
    put(f, "A=%f B=%f C=%f AL=%f BE=%f GA=%f \n", r.cella, r.cellb, r.cellc, r.alpha, r.beta,
        r.gama);
    for (int i = 0; i < r.nats; ++i) {
        const atom& a = r.atoms[i];
        // The symbol carries no running number, so atoms of one element share the same name in
        // this file.
        put(f, "ATOM  %s %f %f %f \n", a.atsymbol, a.x, a.y, a.z);
    }
    // The file ends at the last character of the symbol, without a newline.
    put(f, "SPGR %s", r.space_group_symbol);
    close_result(f);
}

}  // namespace dez
