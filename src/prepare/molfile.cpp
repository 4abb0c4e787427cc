#include "prepare/molfile.hpp"

#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gemmi/numb.hpp>
#include <openbabel/atom.h>
#include <openbabel/bond.h>
#include <openbabel/mol.h>
#include <openbabel/obconversion.h>
#include <openbabel/oberror.h>
#include <openbabel/obiter.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <set>

namespace dez {

namespace {

constexpr double deg = 57.29577951;

// The extension of a file name, in lower case, without its dot ("" when it has none).
std::string extension(const std::string& path) {
    const std::size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool ends_with_cif(const std::string& path) { return extension(path) == "cif"; }

// The first whole number of a text, or -1 when it begins with none. A count beyond any bound
// reads as the largest long, never as a small one.
long first_count(const std::string& s) {
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (std::isdigit(static_cast<unsigned char>(*p)) == 0) return -1;
    return std::strtol(p, nullptr, 10);
}

// What a molecule file must be before a library reads it: a regular file of bounded size,
// text of bounded lines, and no more atoms than the set-up could ever use. The atom count is
// read from the file's own count line where its format has one (MOL2, SDF/MOL, XYZ), counted
// as records in a PDB, and bounded by the lines in any other format; a CIF's sites are counted
// once gemmi has read them. Each check is a linear pass, so a refusal takes no longer than
// reading the file.
bool screen_file(const std::string& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return false;
    }
    if (st.st_size > static_cast<off_t>(MOLFILE_BYTES)) {
        error = path + " is larger than " + std::to_string(MOLFILE_BYTES >> 20) +
                " MiB: not a molecule file the set-up can use";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    text.resize(MOLFILE_BYTES + 1);
    const std::size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        error = "cannot read " + path;
        return false;
    }
    if (got > MOLFILE_BYTES) {
        error = path + " is larger than " + std::to_string(MOLFILE_BYTES >> 20) + " MiB";
        return false;
    }
    text.resize(got);
    if (text.find('\0') != std::string::npos) {
        error = path + " holds a NUL byte: not a text file";
        return false;
    }
    std::vector<std::string> head;  // the first lines, for the count lines
    std::size_t lines = 0, records = 0, at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end - at > MOLFILE_LINE) {
            error = "line " + std::to_string(lines + 1) + " of " + path + " is longer than " +
                    std::to_string(MOLFILE_LINE) + " characters";
            return false;
        }
        if (head.size() < 8) head.push_back(text.substr(at, end - at));
        if (text.compare(at, 4, "ATOM") == 0 || text.compare(at, 6, "HETATM") == 0) ++records;
        ++lines;
        at = end + 1;
    }
    const std::string ext = extension(path);
    long atoms = 0;
    if (ext == "cif") {
        return true;
    } else if (ext == "xyz") {
        atoms = head.empty() ? 0 : first_count(head[0]);
    } else if (ext == "sdf" || ext == "sd" || ext == "mol" || ext == "mdl") {
        // The counts line: atoms in its first three columns (V2000, where the fields may
        // touch), or after "COUNTS" (V3000).
        if (head.size() >= 4) atoms = first_count(head[3].substr(0, 3));
        if (const std::size_t v3 = text.find("M  V30 COUNTS"); v3 != std::string::npos)
            atoms = std::max(atoms, first_count(text.substr(v3 + 13, 32)));
    } else if (ext == "mol2" || ext == "ml2") {
        const std::size_t m = text.find("@<TRIPOS>MOLECULE");
        if (m != std::string::npos) {
            // The counts follow the line of the molecule's name.
            std::size_t p = text.find('\n', m);
            if (p != std::string::npos) p = text.find('\n', p + 1);
            if (p != std::string::npos)
                atoms = first_count(text.substr(p + 1, text.find('\n', p + 1) - p - 1));
        }
    } else if (ext == "pdb" || ext == "ent" || ext == "pqr") {
        atoms = static_cast<long>(records);
    } else if (lines > static_cast<std::size_t>(MOLFILE_ATOMS) * 4) {
        error = path + " holds " + std::to_string(lines) + " lines, more than a file of " +
                std::to_string(MOLFILE_ATOMS) + " atoms would";
        return false;
    }
    if (atoms > MOLFILE_ATOMS) {
        error = path + " holds " +
                (atoms == LONG_MAX ? std::string("too many") : std::to_string(atoms)) +
                " atoms; the set-up reads files of at most " + std::to_string(MOLFILE_ATOMS);
        return false;
    }
    return true;
}

// A label the script can carry: blanks and control characters become underscores, at most
// 11 characters, and a repeated label gets a number appended.
void make_labels_unique(std::vector<mol_atom>& atoms) {
    std::set<std::string> seen;
    for (mol_atom& a : atoms) {
        std::string s;
        for (char c : a.label) s += std::isgraph(static_cast<unsigned char>(c)) != 0 ? c : '_';
        if (s.empty()) s = gemmi::Element(a.atnumber).name();
        if (s.size() > 11) s.resize(11);
        std::string t = s;
        for (int n = 2; seen.count(t) != 0; ++n) {
            const std::string tail = "_" + std::to_string(n);
            t = s.substr(0, 11 - tail.size()) + tail;
        }
        seen.insert(t);
        a.label = t;
    }
}

// The element of a CIF site: its type symbol, or the letters that begin its label ("Cl1" is
// chlorine, "C12" carbon).
int cif_element(const std::string& type_symbol, const std::string& label) {
    const std::string& s = type_symbol.empty() || type_symbol == "?" ? label : type_symbol;
    std::string letters;
    for (char c : s) {
        if (std::isalpha(static_cast<unsigned char>(c)) == 0 || letters.size() == 2) break;
        letters += c;
    }
    if (letters.empty()) return 0;
    if (letters.size() == 2 && std::islower(static_cast<unsigned char>(letters[1])) != 0) {
        const gemmi::Element two(letters);
        if (two != gemmi::El::X) return two.atomic_number();
    }
    const gemmi::Element one(letters.substr(0, 1));
    if (one != gemmi::El::X) return one.atomic_number();
    const gemmi::Element two(letters);
    return two != gemmi::El::X ? two.atomic_number() : 0;
}

// Ring perception and bond orders take time that grows steeply with the rings of the graph
// (a lattice of atoms bonded by distance has a ring at every cell), so a graph with more
// independent rings than a file of molecules the program holds could have is refused first.
bool screen_graph(OpenBabel::OBMol& mol, const std::string& path, std::string& error) {
    const int n = static_cast<int>(mol.NumAtoms());
    std::vector<int> root(n);
    for (int i = 0; i < n; ++i) root[i] = i;
    auto find = [&](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    long rings = 0;
    FOR_BONDS_OF_MOL(b, mol) {
        const int a = find(static_cast<int>(b->GetBeginAtomIdx()) - 1);
        const int c = find(static_cast<int>(b->GetEndAtomIdx()) - 1);
        if (a == c)
            ++rings;
        else
            root[a] = c;
    }
    if (rings > MOLFILE_RINGS) {
        error = path + ": the bonds close " + std::to_string(rings) +
                " rings, more than the molecules the set-up can use have (at most " +
                std::to_string(MOLFILE_RINGS) + ")";
        return false;
    }
    return true;
}

double cif_number(const std::string& s) { return gemmi::cif::as_number(s, NAN); }

// The atoms of the asymmetric unit of a CIF, as an Open Babel molecule in the cartesian frame
// of the program's cell.
bool read_cif(const std::string& path, OpenBabel::OBMol& mol, std::vector<std::string>& labels,
              crystal_info& crystal, std::string& error) {
    gemmi::cif::Document doc;
    try {
        doc = gemmi::cif::read_file(path);
    } catch (const std::exception& e) {
        error = "cannot read " + path + " as a CIF file: " + e.what();
        return false;
    }
    if (doc.blocks.empty()) {
        error = path + " holds no CIF data block";
        return false;
    }
    // The first block with atom sites.
    for (gemmi::cif::Block& block : doc.blocks) {
        gemmi::cif::Table t =
            block.find("_atom_site_", {"label", "fract_x", "fract_y", "fract_z", "?type_symbol"});
        if (!t.ok() || t.length() == 0) continue;
        if (t.length() > static_cast<std::size_t>(MOLFILE_ATOMS)) {
            error = path + " lists " + std::to_string(t.length()) +
                    " atom sites; the set-up reads files of at most " +
                    std::to_string(MOLFILE_ATOMS);
            return false;
        }
        const char* tags[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                               "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
        for (int i = 0; i < 6; ++i) {
            const std::string* v = block.find_value(tags[i]);
            crystal.cell[i] = v != nullptr ? cif_number(*v) : NAN;
        }
        for (double v : crystal.cell)
            if (!(v > 0)) {
                error = path + " gives no complete cell (_cell_length_a ... _cell_angle_gamma)";
                return false;
            }
        for (const char* tag : {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"})
            if (const std::string* v = block.find_value(tag);
                v != nullptr && crystal.spacegroup.empty()) {
                std::string s = gemmi::cif::as_string(*v);
                if (s != "?" && s != ".") crystal.spacegroup = s;
            }
        crystal.known = true;
        cell_orth(crystal.cell, crystal.orth);
        for (auto row : t) {
            const std::string label = gemmi::cif::as_string(row[0]);
            const std::string type = row.has(4) ? gemmi::cif::as_string(row[4]) : "";
            const int z = cif_element(type, label);
            if (z == 0) {
                error = "the site " + label + " of " + path + " names no element";
                return false;
            }
            const double f[3] = {cif_number(row[1]), cif_number(row[2]), cif_number(row[3])};
            if (!std::isfinite(f[0]) || !std::isfinite(f[1]) || !std::isfinite(f[2])) {
                error = "the site " + label + " of " + path + " has no coordinates";
                return false;
            }
            OpenBabel::OBAtom* a = mol.NewAtom();
            a->SetAtomicNum(z);
            double c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = crystal.orth[i][0] * f[0] + crystal.orth[i][1] * f[1] +
                       crystal.orth[i][2] * f[2];
            a->SetVector(c[0], c[1], c[2]);
            labels.push_back(label);
        }
        mol.ConnectTheDots();
        // The bonds the CIF lists within the asymmetric unit join those found from distances:
        // a long bond to a metal, say, that the distance rule leaves out.
        gemmi::cif::Table gb = block.find(
            "_geom_bond_", {"atom_site_label_1", "atom_site_label_2", "?site_symmetry_2"});
        std::map<std::string, int> site_of;  // the first site of each label, from 1
        for (std::size_t i = labels.size(); i-- > 0;) site_of[labels[i]] = static_cast<int>(i) + 1;
        for (auto row : gb) {
            if (row.has(2)) {
                const std::string sym = gemmi::cif::as_string(row[2]);
                if (sym != "." && sym != "?" && sym != "1_555" && sym != "1") continue;
            }
            const auto ia = site_of.find(gemmi::cif::as_string(row[0]));
            const auto ib = site_of.find(gemmi::cif::as_string(row[1]));
            if (ia == site_of.end() || ib == site_of.end() || ia == ib) continue;
            const int a = ia->second, b = ib->second;
            if (mol.GetBond(a, b) == nullptr) mol.AddBond(a, b, 1);
            // No molecule has more than a few bonds an atom.
            if (mol.NumBonds() > 8 * mol.NumAtoms()) {
                error = path + " lists more than 8 bonds an atom";
                return false;
            }
        }
        if (!screen_graph(mol, path, error)) return false;
        mol.PerceiveBondOrders();
        return true;
    }
    error = path + " lists no atom sites (_atom_site_label, _atom_site_fract_x ...)";
    return false;
}

// The labels Open Babel keeps of a molecule's atoms (PDB and MOL2 atom names; others none).
std::vector<std::string> atom_names(OpenBabel::OBMol& mol) {
    std::vector<std::string> labels;
    FOR_ATOMS_OF_MOL(a, mol) {
        std::string label;
        if (OpenBabel::OBResidue* res = a->GetResidue(); res != nullptr) {
            label = res->GetAtomID(&*a);
            const auto first = label.find_first_not_of(' ');
            label = first == std::string::npos ? "" : label.substr(first);
            while (!label.empty() && label.back() == ' ') label.pop_back();
        }
        labels.push_back(label);
    }
    return labels;
}

// Every record of the file (an SDF or MOL2 file may hold several), in order, each with the
// labels of its atoms.
bool read_other(const std::string& path, std::vector<OpenBabel::OBMol>& mols,
                std::vector<std::vector<std::string>>& labels, std::string& error) {
    OpenBabel::OBConversion conv;
    OpenBabel::OBFormat* format = conv.FormatFromExt(path);
    if (format == nullptr || !conv.SetInFormat(format)) {
        error = "Open Babel cannot read the format of " + path;
        return false;
    }
    // The readers that bond atoms by distance themselves (XYZ, PDB) are told not to: the bonds
    // are found here, as for a file without bonds, so that the graph is checked before the
    // slow perception of its rings.
    conv.AddOption("b", OpenBabel::OBConversion::INOPTIONS);
    const std::string ext = extension(path);
    const bool by_distance_too = ext == "pdb" || ext == "ent";
    OpenBabel::OBMol mol;
    unsigned total = 0;
    for (bool more = conv.ReadFile(&mol, path); more && mol.NumAtoms() > 0;
         more = conv.Read(&mol)) {
        // The atoms of every record together are bounded as one file's.
        total += mol.NumAtoms();
        if (total > static_cast<unsigned>(MOLFILE_ATOMS)) {
            error = path + " holds more than " + std::to_string(MOLFILE_ATOMS) +
                    " atoms; the set-up reads files of at most " + std::to_string(MOLFILE_ATOMS);
            return false;
        }
        if ((mol.NumBonds() == 0 || by_distance_too) && mol.NumAtoms() > 1) {
            mol.ConnectTheDots();
            if (!screen_graph(mol, path, error)) return false;
            mol.PerceiveBondOrders();
        }
        labels.push_back(atom_names(mol));
        mols.push_back(mol);
        mol.Clear();
    }
    if (mols.empty()) {
        error = "Open Babel cannot read a molecule from " + path;
        return false;
    }
    return true;
}

void read_into(const std::string& path, molfile& out);
bool add_record(OpenBabel::OBMol& mol, const std::vector<std::string>& labels,
                const std::string& path, molfile& out);

}  // namespace

std::string element_symbol(int atnumber) {
    if (atnumber < 1 || atnumber > 118) return "?";
    return gemmi::Element(atnumber).name();
}

void cell_orth(const double cell[6], double orth[3][3]) {
    const double a = cell[0], b = cell[1], c = cell[2];
    const double bx = b * std::cos(cell[5] / deg), by = b * std::sin(cell[5] / deg);
    const double cx = c * std::cos(cell[4] / deg);
    const double cy = (b * c * std::cos(cell[3] / deg) - bx * cx) / by;
    const double cz = std::sqrt(c * c - cx * cx - cy * cy);
    const double m[3][3] = {{a, bx, cx}, {0, by, cy}, {0, 0, cz}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) orth[i][j] = m[i][j];
}

molfile read_molfile(const std::string& path) {
    molfile out;
    // Whatever the libraries throw (a file they cannot cope with, memory they cannot get) is a
    // file refused, never the end of the program.
    try {
        read_into(path, out);
    } catch (const std::bad_alloc&) {
        out = molfile();
        out.error = "not enough memory to read " + path;
    } catch (const std::exception& e) {
        out = molfile();
        out.error = "cannot read " + path + ": " + e.what();
    }
    return out;
}

namespace {

void read_into(const std::string& path, molfile& out) {
    OpenBabel::obErrorLog.StopLogging();
    if (!ends_with_cif(path) && OpenBabel::OBConversion().FormatFromExt(path) == nullptr) {
        out.error = "Open Babel knows no molecule format for the name " + path;
        return;
    }
    if (!screen_file(path, out.error)) return;
    if (ends_with_cif(path)) {
        OpenBabel::OBMol mol;
        std::vector<std::string> labels;
        if (read_cif(path, mol, labels, out.crystal, out.error) &&
            add_record(mol, labels, path, out))
            out.records = 1;
        return;
    }
    std::vector<OpenBabel::OBMol> mols;
    std::vector<std::vector<std::string>> labels;
    if (!read_other(path, mols, labels, out.error)) return;
    for (std::size_t r = 0; r < mols.size(); ++r)
        if (!add_record(mols[r], labels[r], path, out)) return;
    out.records = static_cast<int>(mols.size());
}

// The connected parts of one record, appended to out.molecules; false with out.error set when
// the record describes no molecule.
bool add_record(OpenBabel::OBMol& mol, const std::vector<std::string>& labels,
                const std::string& path, molfile& out) {
    // The record as one graph, then split into its connected parts.
    const int n = static_cast<int>(mol.NumAtoms());
    std::vector<mol_atom> atoms(n);
    std::map<std::string, int> per_element;
    for (int i = 0; i < n; ++i) {
        OpenBabel::OBAtom* a = mol.GetAtom(i + 1);
        mol_atom& m = atoms[i];
        m.atnumber = static_cast<int>(a->GetAtomicNum());
        m.x = a->GetX();
        m.y = a->GetY();
        m.z = a->GetZ();
        m.linear = a->GetHyb() == 1;
        // A coordinate that is not a number, or one so far out that no cell holds it, is a
        // file that describes no molecule.
        for (double v : {m.x, m.y, m.z})
            if (!std::isfinite(v) || std::fabs(v) > MOLFILE_COORD) {
                out.error = "atom " + std::to_string(i + 1) + " of " + path +
                            " has a coordinate that is not a finite number of at most " +
                            "1e6 Angstrom";
                return false;
            }
        m.label = labels[i];
        // A name that is only the element, in any case, says nothing of its own.
        std::string upper = m.label, elem = gemmi::Element(m.atnumber).name();
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : elem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == elem) m.label.clear();
        if (m.label.empty()) {
            const std::string sym = gemmi::Element(m.atnumber).name();
            m.label = sym + std::to_string(++per_element[sym]);
        }
    }
    // Labels that repeat (files that name atoms by their element alone) give way to the
    // element and a running number.
    std::set<std::string> seen;
    bool repeated = false;
    for (const mol_atom& m : atoms) repeated |= !seen.insert(m.label).second;
    if (repeated) {
        per_element.clear();
        for (mol_atom& m : atoms) {
            const std::string sym = gemmi::Element(m.atnumber).name();
            m.label = sym + std::to_string(++per_element[sym]);
        }
    }
    make_labels_unique(atoms);
    // Two atoms at one place are an atom line written twice or the alternative sites of a
    // disordered part; either way not one molecule.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double dx = atoms[i].x - atoms[j].x, dy = atoms[i].y - atoms[j].y,
                         dz = atoms[i].z - atoms[j].z;
            if (dx * dx + dy * dy + dz * dz < MOLFILE_CLOSEST * MOLFILE_CLOSEST) {
                char d[32];
                std::snprintf(d, sizeof d, "%.3f", std::sqrt(dx * dx + dy * dy + dz * dz));
                out.error = "the atoms " + atoms[i].label + " and " + atoms[j].label + " of " +
                            path + " are " + d +
                            " Angstrom apart: an atom written twice, or a disordered site";
                return false;
            }
        }
    std::vector<mol_bond> bonds;
    std::vector<std::vector<int>> nb(n);
    FOR_BONDS_OF_MOL(b, mol) {
        mol_bond m;
        m.a = static_cast<int>(b->GetBeginAtomIdx()) - 1;
        m.b = static_cast<int>(b->GetEndAtomIdx()) - 1;
        m.single = b->GetBondOrder() == 1 && !b->IsAromatic();
        m.amide = b->IsAmide();
        bonds.push_back(m);
        nb[m.a].push_back(m.b);
        nb[m.b].push_back(m.a);
    }
    auto is_methyl = [&](int i) {
        if (atoms[i].atnumber != 6 || nb[i].size() != 4) return false;
        int h = 0;
        for (int j : nb[i]) h += atoms[j].atnumber == 1 ? 1 : 0;
        return h == 3;
    };
    for (mol_bond& b : bonds) b.methyl = is_methyl(b.a) || is_methyl(b.b);

    std::vector<int> part(n, -1);
    int nparts = 0;
    for (int s = 0; s < n; ++s) {
        if (part[s] >= 0) continue;
        std::vector<int> todo{s};
        part[s] = nparts;
        while (!todo.empty()) {
            const int i = todo.back();
            todo.pop_back();
            for (int j : nb[i])
                if (part[j] < 0) {
                    part[j] = nparts;
                    todo.push_back(j);
                }
        }
        ++nparts;
    }
    const std::size_t first = out.molecules.size();
    out.molecules.resize(first + static_cast<std::size_t>(nparts));
    std::vector<int> index(n);
    for (int i = 0; i < n; ++i) {
        index[i] = static_cast<int>(out.molecules[first + part[i]].atoms.size());
        out.molecules[first + part[i]].atoms.push_back(atoms[i]);
    }
    for (mol_bond b : bonds) {
        const int p = part[b.a];
        b.a = index[b.a];
        b.b = index[b.b];
        out.molecules[first + p].bonds.push_back(b);
    }
    return true;
}

}  // namespace

}  // namespace dez
