// Molecules from the user's files, for `dezidero setup`: a CIF of a published small-molecule
// structure (read with gemmi, the atoms of its asymmetric unit), or any file Open Babel reads
// (MOL2, SDF/MOL, XYZ, PDB, ...). Bonds come from the file where it has them, otherwise from
// distances; Open Babel gives each bond its order and tells amide bonds. The molecules
// are the connected parts of each record the file holds (an SDF or MOL2 file may hold several).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dez {

// What a molecule file may be before a library reads it. The set-up keeps at most 200 atoms
// in the asymmetric unit; a file of five times as many, hydrogen atoms, solvent and disorder
// included, is far more than any it can use. A CIF may carry its reflection and refinement
// files inside, a few MiB; its lines are at most 2048 characters, other molecule formats
// write far shorter ones.
constexpr std::size_t MOLFILE_BYTES = std::size_t{16} << 20;
constexpr std::size_t MOLFILE_LINE = 4096;
constexpr int MOLFILE_ATOMS = 1000;
// Independent rings of the bond graph of the whole file (bonds - atoms + connected parts),
// whose perception takes time that grows steeply with their number: a cage of 60 atoms has
// 31, so the 200 atoms the set-up keeps close no more than about 110 rings.
constexpr int MOLFILE_RINGS = 128;
// Cartesian coordinates, Angstrom: the largest magnitude, and the shortest distance of two
// atoms (the shortest bond, H-H, is 0.74).
constexpr double MOLFILE_COORD = 1e6;
constexpr double MOLFILE_CLOSEST = 0.5;

struct mol_atom {
    int atnumber = 0;
    std::string label;           // unique within the record, no blanks
    double x = 0, y = 0, z = 0;  // cartesian, Angstrom
    bool linear = false;         // sp: a bond to it turns nothing
};

struct mol_bond {
    int a = 0, b = 0;     // atom indices of the molecule
    bool single = false;  // bond order 1, not aromatic
    bool amide = false;   // an amide C-N bond
    bool methyl = false;  // one end a carbon with three hydrogen atoms and one other neighbour
};

struct mol_graph {
    std::vector<mol_atom> atoms;
    std::vector<mol_bond> bonds;
};

// What a CIF says about its crystal, for the defaults of the set-up.
struct crystal_info {
    bool known = false;
    double cell[6] = {};
    std::string spacegroup;  // H-M symbol as the file gives it ("" when absent)
    // Fractional to cartesian matrix of the cell (a along x, b in the x-y plane).
    double orth[3][3] = {};
};

struct molfile {
    // The connected parts of each record in turn, each in the order of their first atom.
    std::vector<mol_graph> molecules;
    int records = 0;  // records read (an SDF or MOL2 file may hold several; a CIF is one)
    crystal_info crystal;
    std::string error;  // empty when the file was read
};

// Reads `path`; a name ending in .cif is read as a small-molecule CIF, anything else by Open
// Babel from its extension.
molfile read_molfile(const std::string& path);

// The chemical symbol of an atomic number ("C", "Be"; "?" outside the periodic table).
std::string element_symbol(int atnumber);

// The fractional-to-cartesian matrix of a cell, the frame the program's "lattice" builds.
void cell_orth(const double cell[6], double orth[3][3]);

}  // namespace dez
