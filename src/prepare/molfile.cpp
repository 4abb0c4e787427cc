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

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <set>

namespace dez {

namespace {

constexpr double deg = 57.29577951;

bool ends_with_cif(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".cif";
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
            if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2])) {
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
        for (auto row : gb) {
            if (row.has(2)) {
                const std::string sym = gemmi::cif::as_string(row[2]);
                if (sym != "." && sym != "?" && sym != "1_555" && sym != "1") continue;
            }
            const auto ia = std::find(labels.begin(), labels.end(), gemmi::cif::as_string(row[0]));
            const auto ib = std::find(labels.begin(), labels.end(), gemmi::cif::as_string(row[1]));
            if (ia == labels.end() || ib == labels.end() || ia == ib) continue;
            const int a = static_cast<int>(ia - labels.begin()) + 1;
            const int b = static_cast<int>(ib - labels.begin()) + 1;
            if (mol.GetBond(a, b) == nullptr) mol.AddBond(a, b, 1);
        }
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

// Every record of the file (an SDF or MOL2 file may hold several), in order.
bool read_other(const std::string& path, std::vector<OpenBabel::OBMol>& mols, std::string& error) {
    OpenBabel::OBConversion conv;
    OpenBabel::OBFormat* format = conv.FormatFromExt(path);
    if (format == nullptr || !conv.SetInFormat(format)) {
        error = "Open Babel knows no molecule format for the name " + path;
        return false;
    }
    if (std::FILE* f = std::fopen(path.c_str(), "r"); f == nullptr) {
        error = "cannot open " + path;
        return false;
    } else {
        std::fclose(f);
    }
    OpenBabel::OBMol mol;
    bool more = conv.ReadFile(&mol, path);
    while (more && mol.NumAtoms() > 0) {
        if (mol.NumBonds() == 0 && mol.NumAtoms() > 1) {
            mol.ConnectTheDots();
            mol.PerceiveBondOrders();
        }
        mols.push_back(mol);
        mol.Clear();
        more = conv.Read(&mol);
    }
    if (mols.empty()) {
        error = "Open Babel cannot read a molecule from " + path;
        return false;
    }
    return true;
}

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

namespace {

// The connected parts of one record, appended to out.molecules.
void add_record(OpenBabel::OBMol& mol, const std::vector<std::string>& labels, molfile& out) {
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
}

}  // namespace

molfile read_molfile(const std::string& path) {
    molfile out;
    OpenBabel::obErrorLog.StopLogging();
    if (ends_with_cif(path)) {
        OpenBabel::OBMol mol;
        std::vector<std::string> labels;
        if (read_cif(path, mol, labels, out.crystal, out.error)) add_record(mol, labels, out);
        out.records = 1;
        return out;
    }
    std::vector<OpenBabel::OBMol> mols;
    if (!read_other(path, mols, out.error)) return out;
    for (OpenBabel::OBMol& mol : mols) add_record(mol, atom_names(mol), out);
    out.records = static_cast<int>(mols.size());
    return out;
}

}  // namespace dez
