// `dezidero import`: a reflection list as FullProf or GSAS-II writes it, turned into the layout
// that "lebailf" or "lebailg" reads, with the script lines that read it. The readers of the
// foreign layouts live here; the header recognition that the script's readers share is in
// experiment/foreign_lists.hpp.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/foreign_lists.hpp"

namespace dez {

// A file that cannot be imported, with the reason.
struct import_error : std::runtime_error {
    explicit import_error(const std::string& msg) : std::runtime_error(msg) {}
};

struct imported_reflection {
    int h = 0, k = 0, l = 0, mult = 0;
    double d = 0;          // spacing, Angstrom (0: not in the file)
    double twotheta = 0;   // degrees
    double fwhm = 0;       // degrees 2theta
    double intensity = 0;  // as the file gives it
};

struct imported_phase {
    std::string name;
    std::vector<imported_reflection> refl;
    bool has_cell = false;
    double cell[6] = {};
    std::string spacegroup;  // empty: not in the file
    double lambda = 0;       // 0: not in the file
};

struct imported_list {
    foreign_layout layout = foreign_layout::none;
    std::vector<imported_phase> phases;
    std::vector<std::string> notes;  // what was read otherwise than the file announced
};

// Reads the lines of a file (without their line ends) in the layout its header names; throws
// import_error for a file of no known layout, a row that is not what the header says, or a
// time-of-flight list.
imported_list read_foreign(const std::vector<std::string>& lines);

// Space group and cell from GSAS-II's phase CSV export.
void read_gsas2_phase_csv(const std::vector<std::string>& lines, imported_phase& ph);

// What `dezidero import` is asked.
struct import_options {
    const char* file = nullptr;
    const char* out = nullptr;
    const char* phase = nullptr;
    const char* phase_csv = nullptr;
    const char* spacegroup = nullptr;
    bool has_cell = false;
    double cell[6] = {};
    double lambda = 0;
    int radiation = 0;  // 0: not said, 1: X-rays, 2: neutrons
    double cthm = 1;    // cos^2 of the monochromator's 2theta; 1: no monochromator
    bool cthm_given = false;
    bool write = true;  // false: read and check only, write nothing and say nothing
};

// What an import wrote.
struct import_result {
    std::string written;    // the file in the layout of lebailf or lebailg
    bool fullprof = false;  // lebailf's layout; else lebailg's
    std::size_t count = 0;  // reflections written
    imported_phase phase;   // name, cell, group and wavelength as the files and options give them
    foreign_layout layout = foreign_layout::none;
    double scale = 1;  // the factor that makes the largest intensity 10 000
    bool depolarise = false;
};

// Reads o.file (and o.phase_csv), converts its reflections and writes them, saying on `err`
// what was dropped or changed; throws import_error for a file that cannot be imported.
import_result import_list(const import_options& o, std::FILE* err);

int import_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace dez
