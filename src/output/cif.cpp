#include "output/cif.hpp"

#include <cstdio>
#include <cstring>

#include "output/outfile.hpp"

namespace dez {

namespace {

const char rule[] =
    "#===================================================================================\n\n";

// An inverted operator text starts with its sign slot, which stays blank when the text began
// with a sign or a fraction; a blank inside an operator would split it into two CIF tokens.
const char* without_blank_slot(const char* text) { return text[0] == ' ' ? text + 1 : text; }

}  // namespace

void cmd_cif(run& r, const char*, const char* args) { cif_file(r, args); }

void cif_block_name(const char* title, char* name) {
    int i = 0;
    for (; i < CIF_BLOCKNAME && title[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(title[i]);
        name[i] = c >= '!' && c <= '~' ? title[i] : '_';
    }
    name[i] = '\0';
    if (i == 0) std::strcpy(name, "solution");
}

void cif_file(run& r, const char* name) {
    std::fprintf(
        r.out,
        "VISUALIZATION FILES: An input file for the program MERCURY, called %s has been printed.\n",
        name);
    std::fprintf(r.out, "-------------------\n");
    std::fprintf(r.out, "\n");

    result_file f = open_result(r, "cif", name);
    char block[CIF_BLOCKNAME + 1];
    cif_block_name(r.title, block);
    put(f, "%s", rule);
    put(f, "data_%s\n\n", block);
    put(f, "%s", rule);
    put(f, "# 1. POWDER SPECIMEN AND CRYSTAL DATA\n\n");
    put(f, "_symmetry_space_group_name_H-M '%s'\n\n", r.space_group_symbol);

    put(f, "loop_ \n");
    put(f, "\t _symmetry_equiv_pos_site_id\n");
    put(f, "\t _symmetry_equiv_pos_as_xyz\n");
    for (int i = 0; i < r.nsym; ++i)
        put(f, "%d %s,%s,%s\n", i + 1, r.symtext[i][0], r.symtext[i][1], r.symtext[i][2]);
    // A centrosymmetric group lists the inversion partners after the stored operators.
    if (r.centrosym == 1)
        for (int i = 0; i < r.nsym; ++i)
            put(f, "%d %s,%s,%s\n", r.nsym + i + 1, without_blank_slot(r.syminv[i][0]),
                without_blank_slot(r.syminv[i][1]), without_blank_slot(r.syminv[i][2]));
    put(f, "\n");

    put(f, "_cell_length_a     %f\n", r.cella);
    put(f, "_cell_length_b     %f\n", r.cellb);
    put(f, "_cell_length_c     %f\n", r.cellc);
    put(f, "_cell_angle_alpha %f\n", r.alpha);
    put(f, "_cell_angle_beta  %f\n", r.beta);
    put(f, "_cell_angle_gamma %f\n", r.gama);
    put(f, "_cell_volume       %f\n", r.volume);

    put(f, "%s", rule);
    put(f, "# 2. ATOMIC COORDINATES AND DISPLACEMENT PARAMETERS\n\n");
    put(f, "loop_\n");
    put(f, "  _atom_site_label\n");
    put(f, "  _atom_site_fract_x\n");
    put(f, "  _atom_site_fract_y\n");
    put(f, "  _atom_site_fract_z\n");
    put(f, "  _atom_site_U_iso_or_equiv\n");
    put(f, "  _atom_site_thermal_displace_type\n");
    put(f, "  _atom_site_occupancy\n");
    put(f, "  _atom_site_type_symbol\n");
    // Labels number the atoms from 1 across the whole table.
    for (int n = 1; n <= r.nats; ++n) {
        const atom& a = r.atoms[n - 1];
        put(f, "%s%d %f %f %f 0.025 Uiso %f %s  \n", a.atsymbol, n, a.x, a.y, a.z, a.frac,
            a.atsymbol);
    }
    close_result(f);
}

}  // namespace dez
