// `dezidero setup`: from the user's molecule file, space group, cell, wavelength and reflection
// list to a complete, commented script. The molecule is taken as it is in the file; every
// rotatable bond becomes a torsion whose moving atoms are those of the smaller side.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "calc/scatter.hpp"
#include "core/errout.hpp"
#include "core/run.hpp"
#include "output/outfile.hpp"
#include "prepare/molfile.hpp"
#include "prepare/scriptline.hpp"
#include "prepare/setup.hpp"
#include "prepare/spacegroup.hpp"

namespace dez {

namespace {

const char* const setup_usage =
    "usage: dezidero setup --molecule FILE --lambda WAVELENGTH --reflections FILE [options]\n"
    "Writes a complete script for a search from a molecule file and the experiment.\n"
    "\n"
    "  --molecule FILE       the molecule: a CIF of a published structure (the atoms of its\n"
    "                        asymmetric unit), or a MOL2, SDF/MOL, XYZ, PDB or other file\n"
    "                        that Open Babel reads; each connected part is one molecule\n"
    "  --spacegroup SYMBOL   P21/c, \"P 1 21/n 1\", C2/c, a number (14) or a number with its\n"
    "                        setting (227:2); default: the group of the CIF\n"
    "  --cell \"a b c alpha beta gamma\"   Angstrom and degrees; default: the cell of the CIF\n"
    "  --lambda WAVELENGTH   Angstrom\n"
    "  --reflections FILE    the Le Bail reflection list\n"
    "  --layout fullprof|gsas  its layout (default: told from its first line)\n"
    "  --count N             reflections to read (default: every reflection line of the file)\n"
    "  --z N                 molecules of the file in the asymmetric unit, each placed N times\n"
    "                        (default 1)\n"
    "  --keep-hydrogens      keep the hydrogen atoms (default: leave them out)\n"
    "  --torsion A-B         make the bond between the atoms labelled A and B a torsion\n"
    "  --no-torsion A-B      leave that bond fixed\n"
    "  --cut A-B             take that bond out of the bond graph (a bond to a metal, say, that\n"
    "                        closes a chelate ring), so the bonds of the ring can turn\n"
    "  --keep-amide          let amide C-N bonds turn (default: fixed, being planar)\n"
    "  --title TEXT          the script's title (default: the molecule file's name)\n"
    "  --name STEM           the names of the result files, STEM.cif and STEM.pcr\n"
    "  --out SCRIPT          write the script there (default: standard output)\n";

struct options {
    std::string molecule, spacegroup, cell, lambda, reflections, layout, count, z = "1", title,
                                                                                name, out;
    bool keep_h = false, keep_amide = false;
    std::vector<std::string> torsion, no_torsion, cut;
};

// Returns 0 when the options are read, 2 on a usage error (with its message written).
int parse_options(int argc, char** argv, options& o, std::FILE* err) {
    const std::map<std::string, std::string*> with_value = {{"--molecule", &o.molecule},
                                                            {"--spacegroup", &o.spacegroup},
                                                            {"--cell", &o.cell},
                                                            {"--lambda", &o.lambda},
                                                            {"--reflections", &o.reflections},
                                                            {"--layout", &o.layout},
                                                            {"--count", &o.count},
                                                            {"--z", &o.z},
                                                            {"--title", &o.title},
                                                            {"--name", &o.name},
                                                            {"--out", &o.out}};
    const std::map<std::string, std::vector<std::string>*> lists = {
        {"--torsion", &o.torsion}, {"--no-torsion", &o.no_torsion}, {"--cut", &o.cut}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep-hydrogens") {
            o.keep_h = true;
        } else if (a == "--keep-amide") {
            o.keep_amide = true;
        } else if (with_value.count(a) != 0 || lists.count(a) != 0) {
            if (i + 1 >= argc) {
                std::fprintf(err, "dezidero setup: %s needs a value\n", a.c_str());
                return 2;
            }
            if (with_value.count(a) != 0)
                *with_value.at(a) = argv[++i];
            else
                lists.at(a)->push_back(argv[++i]);
        } else {
            std::fprintf(err, "dezidero setup: unknown option %s\n%s", a.c_str(), setup_usage);
            return 2;
        }
    }
    for (const char* need : {"--molecule", "--lambda", "--reflections"})
        if (with_value.at(need)->empty()) {
            std::fprintf(err, "dezidero setup: %s is missing\n%s", need, setup_usage);
            return 2;
        }
    return 0;
}

bool parse_number(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' && std::isfinite(v);
}

bool parse_int(const std::string& s, int& v) {
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || n < 1 || n > 100000) return false;
    v = static_cast<int>(n);
    return true;
}

// The reflection lines of a Le Bail file: those that scan fully with the reader's format, from
// the first on (the FULLPROF layout has two heading lines first), up to the first that does not.
int count_reflections(std::FILE* f, bool gsas) {
    char line[4096];
    int n = 0, skip = gsas ? 0 : 2;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (skip > 0) {
            --skip;
            continue;
        }
        int h, k, l, m;
        float t, w, i;
        const int got =
            gsas ? std::sscanf(line, "%d %d %d %d %*f %f %f %f", &h, &k, &l, &m, &t, &w, &i)
                 : std::sscanf(line, "%*d %d %d %d %d %*f %f %f %f", &h, &k, &l, &m, &t, &w, &i);
        if (got != 7) break;
        ++n;
    }
    return n;
}

bool first_line_is_gsas(std::FILE* f) {
    char line[4096];
    if (std::fgets(line, sizeof line, f) == nullptr) return false;
    int h, k, l, m;
    float t, w, i;
    return std::sscanf(line, "%d %d %d %d %*f %f %f %f", &h, &k, &l, &m, &t, &w, &i) == 7;
}

// "A-B" or "A,B": two atom labels.
bool split_pair(const std::string& s, std::string& a, std::string& b) {
    std::size_t at = s.find(',');
    if (at == std::string::npos) at = s.find('-');
    if (at == std::string::npos || at == 0 || at + 1 >= s.size()) return false;
    a = s.substr(0, at);
    b = s.substr(at + 1);
    return true;
}

// Remark lines: each begins with "#", so no line is taken for a command, and none is longer
// than the program reads in one piece.
void remark(std::string& s, const std::string& text) { s += remark_lines(text); }

// A number as "%.5f" (fixed), "%.6g" (short) writes it.
std::string fixed5(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.5f", v);
    return b;
}
std::string short6(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

std::string stem_of(const std::string& path) {
    std::string s =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    if (const auto dot = s.find_last_of('.'); dot != std::string::npos && dot > 0) s.resize(dot);
    for (char& c : s)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '_' && c != '.')
            c = '_';
    // Short enough for the lines that name the result files.
    if (s.size() > 64) s.resize(64);
    return s.empty() ? "result" : s;
}

// Chemical formula in Hill order: C, H, then the others alphabetically.
std::string formula(const std::vector<mol_atom>& atoms) {
    std::map<std::string, int> n;
    for (const mol_atom& a : atoms) ++n[element_symbol(a.atnumber)];
    std::string s;
    auto put = [&](const std::string& e) {
        if (n.count(e) == 0) return;
        s += e + (n[e] > 1 ? std::to_string(n[e]) : "");
        n.erase(e);
    };
    if (n.count("C") != 0) {
        put("C");
        put("H");
    }
    while (!n.empty()) put(n.begin()->first);
    return s;
}

struct torsion {
    int fixed = 0, moving = 0;  // the bond, by kept-atom number from 0: the axis runs fixed->moving
    int before = 0, after = 0;  // the outer atoms of the four that name it
    std::vector<int> moved;     // kept-atom numbers that turn (the moving end not among them)
};

struct placed_molecule {
    std::vector<mol_atom> atoms;  // the kept atoms, origin at the centroid
    double centroid[3] = {};      // in the file's cartesian frame
    std::vector<torsion> torsions;
    std::string formula;
};

struct failure {
    std::string message;
};

// The torsions of one molecule and its kept atoms. Throws failure on a bond option that names
// no bond or a bond that cannot turn.
placed_molecule prepare(const mol_graph& g, const options& o, std::set<std::string>& used_pairs) {
    const int n = static_cast<int>(g.atoms.size());
    std::map<std::string, int> by_label;
    for (int i = 0; i < n; ++i) by_label[g.atoms[i].label] = i;
    auto find_bond = [&](const std::string& written, int& a, int& b) {
        std::string la, lb;
        if (!split_pair(written, la, lb)) throw failure{"a bond is written A-B or A,B: " + written};
        if (by_label.count(la) == 0 || by_label.count(lb) == 0) return false;
        a = by_label[la];
        b = by_label[lb];
        used_pairs.insert(written);
        return true;
    };
    auto same = [](const mol_bond& bd, int a, int b) {
        return (bd.a == a && bd.b == b) || (bd.a == b && bd.b == a);
    };

    std::vector<mol_bond> bonds = g.bonds;
    for (const std::string& written : o.cut) {
        int a, b;
        if (!find_bond(written, a, b)) continue;
        const auto it = std::find_if(bonds.begin(), bonds.end(),
                                     [&](const mol_bond& bd) { return same(bd, a, b); });
        if (it == bonds.end()) throw failure{"--cut " + written + ": the two atoms are not bonded"};
        bonds.erase(it);
    }
    std::vector<std::vector<int>> nb(n);
    for (const mol_bond& bd : bonds) {
        nb[bd.a].push_back(bd.b);
        nb[bd.b].push_back(bd.a);
    }
    auto heavy_degree = [&](int i) {
        int d = 0;
        for (int j : nb[i]) d += g.atoms[j].atnumber != 1 ? 1 : 0;
        return d;
    };
    // The atoms reached from `from` without crossing the bond from-other.
    auto side = [&](int from, int other) {
        std::vector<char> seen(n, 0);
        std::vector<int> todo{from}, out;
        seen[from] = 1;
        while (!todo.empty()) {
            const int i = todo.back();
            todo.pop_back();
            out.push_back(i);
            for (int j : nb[i]) {
                if (seen[j] != 0 || (i == from && j == other)) continue;
                seen[j] = 1;
                todo.push_back(j);
            }
        }
        return out;
    };
    auto kept = [&](int i) { return o.keep_h || g.atoms[i].atnumber != 1; };

    placed_molecule pm;
    std::vector<int> number(n, -1);
    for (int i = 0; i < n; ++i)
        if (kept(i)) {
            number[i] = static_cast<int>(pm.atoms.size());
            pm.atoms.push_back(g.atoms[i]);
        }
    if (pm.atoms.empty()) return pm;

    std::set<std::pair<int, int>> forced, dropped;
    for (const std::string& written : o.torsion) {
        int a, b;
        if (!find_bond(written, a, b)) continue;
        if (std::none_of(bonds.begin(), bonds.end(),
                         [&](const mol_bond& bd) { return same(bd, a, b); }))
            throw failure{"--torsion " + written + ": the two atoms are not bonded"};
        forced.insert({std::min(a, b), std::max(a, b)});
    }
    for (const std::string& written : o.no_torsion) {
        int a, b;
        if (find_bond(written, a, b)) dropped.insert({std::min(a, b), std::max(a, b)});
    }

    for (const mol_bond& bd : bonds) {
        const std::pair<int, int> key{std::min(bd.a, bd.b), std::max(bd.a, bd.b)};
        const bool force = forced.count(key) != 0;
        if (dropped.count(key) != 0) continue;
        const std::vector<int> sa = side(bd.a, bd.b), sb = side(bd.b, bd.a);
        const bool ring = std::find(sa.begin(), sa.end(), bd.b) != sa.end();
        const std::string name = g.atoms[bd.a].label + "-" + g.atoms[bd.b].label;
        // A bond to an atom left out (a hydrogen atom that a faulty file bonds to two others)
        // cannot be written as a torsion.
        if (!kept(bd.a) || !kept(bd.b)) {
            if (force) throw failure{"--torsion " + name + ": an atom of the bond is left out"};
            continue;
        }
        if (ring) {
            if (force)
                throw failure{"--torsion " + name + ": the bond lies in a ring (--cut opens one)"};
            continue;
        }
        if (!force) {
            const bool rotor = bd.single && heavy_degree(bd.a) > 1 && heavy_degree(bd.b) > 1 &&
                               !g.atoms[bd.a].linear && !g.atoms[bd.b].linear;
            if (!rotor || (bd.amide && !o.keep_amide) || bd.methyl) continue;
        }
        auto count_kept = [&](const std::vector<int>& s, int axis) {
            int c = 0;
            for (int i : s) c += (i != axis && kept(i)) ? 1 : 0;
            return c;
        };
        const int ka = count_kept(sa, bd.a), kb = count_kept(sb, bd.b);
        // The smaller side turns; on a tie the side without the molecule's first atom.
        const bool move_b = kb < ka || (kb == ka && std::find(sb.begin(), sb.end(), 0) == sb.end());
        const int fixed = move_b ? bd.a : bd.b, moving = move_b ? bd.b : bd.a;
        const std::vector<int>& s = move_b ? sb : sa;
        if ((move_b ? kb : ka) == 0) {
            if (force) throw failure{"--torsion " + name + ": no atom would turn"};
            continue;
        }
        torsion t;
        t.fixed = number[fixed];
        t.moving = number[moving];
        for (int i : s)
            if (i != moving && kept(i)) t.moved.push_back(number[i]);
        std::sort(t.moved.begin(), t.moved.end());
        // The outer atoms of the name: a neighbour on each side, heavy atoms first.
        auto outer = [&](int end, int not_this) {
            int best = -1;
            for (int j : nb[end]) {
                if (j == not_this || !kept(j)) continue;
                if (best < 0 || (g.atoms[best].atnumber == 1 && g.atoms[j].atnumber != 1)) best = j;
            }
            return best;
        };
        const int before = outer(fixed, moving), after = outer(moving, fixed);
        if (before < 0 || after < 0) {
            if (force)
                throw failure{"--torsion " + name + ": an end of the bond has no other neighbour"};
            continue;
        }
        t.before = number[before];
        t.after = number[after];
        pm.torsions.push_back(t);
    }

    int heavy = 0;
    for (const mol_atom& a : pm.atoms)
        if (a.atnumber != 1) {
            pm.centroid[0] += a.x;
            pm.centroid[1] += a.y;
            pm.centroid[2] += a.z;
            ++heavy;
        }
    if (heavy == 0) {
        for (const mol_atom& a : pm.atoms) {
            pm.centroid[0] += a.x;
            pm.centroid[1] += a.y;
            pm.centroid[2] += a.z;
        }
        heavy = static_cast<int>(pm.atoms.size());
    }
    for (double& c : pm.centroid) c /= heavy;
    for (mol_atom& a : pm.atoms) {
        a.x -= pm.centroid[0];
        a.y -= pm.centroid[1];
        a.z -= pm.centroid[2];
    }
    pm.formula = formula(pm.atoms);
    return pm;
}

std::string elements_held() {
    std::string s;
    for (int z = 1; z < NATNUMBER; ++z)
        if (ac[z][0] != 0) {
            if (!s.empty()) s += ' ';
            s += element_symbol(z);
        }
    return s;
}

int fail(std::FILE* err, const std::string& message) {
    std::fprintf(err, "dezidero setup: %s\n", message.c_str());
    return 1;
}

}  // namespace

// The set-up itself, below.
int setup_body(int argc, char** argv, std::FILE* out, std::FILE* err);

// Whatever a library throws past the molecule reader, and memory that runs out, ends the set-up
// with its cause and status 1, never the program.
int setup_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    try {
        return setup_body(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        return fail(err, "not enough memory");
    } catch (const std::exception& e) {
        return fail(err, e.what());
    }
}

int setup_body(int argc, char** argv, std::FILE* out, std::FILE* err) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(setup_usage, out);
            return 0;
        }
    options o;
    if (const int status = parse_options(argc, argv, o, err); status != 0) return status;

    // The experiment.
    double lambda = 0;
    if (!parse_number(o.lambda, lambda) || lambda <= 0)
        return fail(err, "--lambda " + o.lambda + ": give the wavelength in Angstrom");
    int copies = 1;
    if (!parse_int(o.z, copies)) return fail(err, "--z " + o.z + ": give a whole number from 1");
    if (o.reflections.find_first_of(" \t") != std::string::npos)
        return fail(err, "--reflections " + printable(o.reflections) +
                             ": the program reads a file name up to its first blank");
    if (!fits_script_word(o.reflections, 150))
        return fail(err, "--reflections " + printable(o.reflections) +
                             ": a script line holds a file name of at most 150 printable "
                             "characters");
    std::FILE* rf = std::fopen(o.reflections.c_str(), "r");
    if (rf == nullptr) return fail(err, "cannot open the reflection list " + o.reflections);
    bool gsas = false;
    if (o.layout.empty())
        gsas = first_line_is_gsas(rf);
    else if (o.layout == "gsas" || o.layout == "fullprof")
        gsas = o.layout == "gsas";
    else {
        std::fclose(rf);
        return fail(err, "--layout " + o.layout + ": fullprof or gsas");
    }
    std::rewind(rf);
    int nrefl = count_reflections(rf, gsas);
    std::fclose(rf);
    if (!o.count.empty()) {
        int n = 0;
        if (!parse_int(o.count, n) || n > nrefl)
            return fail(err, "--count " + o.count + ": the file holds " + std::to_string(nrefl) +
                                 " reflection lines");
        nrefl = n;
    }
    if (nrefl == 0)
        return fail(err, o.reflections + " holds no reflection line in the " +
                             (gsas ? "GSAS" : "FULLPROF") + " layout");
    if (nrefl > NINTENS)
        return fail(err, o.reflections + " holds " + std::to_string(nrefl) +
                             " reflections, and the program holds " + std::to_string(NINTENS) +
                             " (use --count)");

    // The molecules.
    const molfile mf = read_molfile(o.molecule);
    if (!mf.error.empty()) return fail(err, mf.error);
    double cell[6];
    if (!o.cell.empty()) {
        if (std::sscanf(o.cell.c_str(), "%lf %lf %lf %lf %lf %lf", &cell[0], &cell[1], &cell[2],
                        &cell[3], &cell[4], &cell[5]) != 6)
            return fail(err, "--cell \"" + o.cell + "\": give a b c alpha beta gamma");
    } else if (mf.crystal.known) {
        std::copy(mf.crystal.cell, mf.crystal.cell + 6, cell);
    } else {
        return fail(err, "--cell is missing (only a CIF brings its own cell)");
    }
    for (int i = 0; i < 6; ++i)
        if (!(cell[i] > 0) || !std::isfinite(cell[i]) || (i >= 3 && cell[i] >= 180))
            return fail(err, "--cell: the edges and angles must be positive, the angles below 180");
    if (!cell_closes(cell))
        return fail(err, "the cell " + short6(cell[0]) + " " + short6(cell[1]) + " " +
                             short6(cell[2]) + " " + short6(cell[3]) + " " + short6(cell[4]) + " " +
                             short6(cell[5]) +
                             " has no volume: its angles close no parallelepiped");
    std::string sgtext = o.spacegroup;
    if (sgtext.empty()) sgtext = mf.crystal.spacegroup;
    if (sgtext.empty()) return fail(err, "--spacegroup is missing");
    const group_setup grp = resolve_group(sgtext);
    if (!grp.error.empty()) return fail(err, grp.error);

    std::set<std::string> used_pairs;
    std::vector<placed_molecule> mols;
    try {
        for (const mol_graph& g : mf.molecules) {
            placed_molecule pm = prepare(g, o, used_pairs);
            if (!pm.atoms.empty()) mols.push_back(std::move(pm));
        }
    } catch (const failure& f) {
        return fail(err, f.message);
    }
    for (const auto* list : {&o.torsion, &o.no_torsion, &o.cut})
        for (const std::string& written : *list)
            if (used_pairs.count(written) == 0)
                return fail(err,
                            "the bond " + written + " names atoms that the file does not hold");
    if (mols.empty())
        return fail(err, o.molecule + ": no atoms are left once the hydrogen atoms are left out "
                                      "(--keep-hydrogens keeps them)");
    std::set<int> elements;
    for (const placed_molecule& m : mols)
        for (const mol_atom& a : m.atoms) {
            if (a.atnumber < 1 || a.atnumber >= NATNUMBER || ac[a.atnumber][0] == 0)
                return fail(err, "the element " + element_symbol(a.atnumber) + " (atom " + a.label +
                                     ") is not in the program's scattering-factor "
                                     "table, which holds " +
                                     elements_held());
            elements.insert(a.atnumber);
        }

    // The capacities of the program.
    int natoms = 0, npar = 0, nlines = 0;
    for (const placed_molecule& m : mols) {
        if (static_cast<int>(m.atoms.size()) > NATINMOL)
            return fail(err, "a molecule of " + std::to_string(m.atoms.size()) +
                                 " atoms, and the program holds " + std::to_string(NATINMOL) +
                                 " in one molecule");
        natoms += copies * static_cast<int>(m.atoms.size());
        npar += copies * (6 + static_cast<int>(m.torsions.size()));
    }
    if (static_cast<int>(mols.size()) > NMOL)
        return fail(err, std::to_string(mols.size()) + " molecules, and the program holds " +
                             std::to_string(NMOL));
    if (static_cast<int>(elements.size()) > NATOMTYPE)
        return fail(err, std::to_string(elements.size()) + " elements, and the program holds " +
                             std::to_string(NATOMTYPE));
    if (natoms > NATS)
        return fail(err, std::to_string(natoms) +
                             " atoms in the asymmetric unit, and the "
                             "program holds " +
                             std::to_string(NATS));
    if (npar > NPAR)
        return fail(err, std::to_string(npar) + " parameters, and the program holds " +
                             std::to_string(NPAR));

    // The structure program first, to count its lines; a torsion whose atom list would make
    // a line too long for the program is written as several statements about the same bond.
    std::vector<std::string> program;
    std::vector<std::string> param_notes;
    std::vector<std::string> ranges;
    int p = 0;
    for (std::size_t m = 0; m < mols.size(); ++m)
        for (int c = 0; c < copies; ++c) {
            const placed_molecule& pm = mols[m];
            const int pos = p + 1, rot = p + 4;
            p += 6;
            const std::string which = "molecule " + std::to_string(m) +
                                      (copies > 1 ? " (copy " + std::to_string(c + 1) + ")" : "");
            param_notes.push_back(std::to_string(pos) + "-" + std::to_string(pos + 2) +
                                  ": the position of " + which + ", fractions of a, b, c;");
            param_notes.push_back(std::to_string(rot) + "-" + std::to_string(rot + 2) +
                                  ": its orientation, degrees about z, y and z;");
            for (int i = 0; i < 3; ++i) ranges.push_back("0 1");
            for (int i = 0; i < 3; ++i) ranges.push_back("0 360");
            program.push_back("getmol " + std::to_string(m));
            for (const torsion& t : pm.torsions) {
                const int k = ++p;
                ranges.push_back("0 360");
                param_notes.push_back(
                    std::to_string(k) + ": the torsion " + pm.atoms[t.before].label + "-" +
                    pm.atoms[t.fixed].label + "-" + pm.atoms[t.moving].label + "-" +
                    pm.atoms[t.after].label + ", degrees: " + std::to_string(t.moved.size()) +
                    (t.moved.size() == 1 ? " atom" : " atoms") + " on the side of " +
                    pm.atoms[t.moving].label + " turn;");
                const std::string head = "rot_axis " + std::to_string(t.fixed + 1) + " " +
                                         std::to_string(t.moving + 1) + " " + std::to_string(k);
                std::string line = head;
                for (int a : t.moved) {
                    const std::string w = " " + std::to_string(a + 1);
                    if (line.size() + w.size() > 190) {
                        program.push_back(line);
                        line = head;
                    }
                    line += w;
                }
                program.push_back(line);
            }
            program.push_back("rot_body_var z " + std::to_string(rot));
            program.push_back("rot_body_var y " + std::to_string(rot + 1));
            program.push_back("rot_body_var z " + std::to_string(rot + 2));
            program.push_back("putmol 0 0 0 " + std::to_string(pos) + " " +
                              std::to_string(pos + 1) + " " + std::to_string(pos + 2));
        }
    nlines = static_cast<int>(program.size());
    if (nlines > NPUTCMD)
        return fail(err, "the structure program needs " + std::to_string(nlines) +
                             " lines, and the program holds " + std::to_string(NPUTCMD));

    // The vector that rebuilds the CIF's own structure: each molecule's centroid where the file
    // has it, no turn of the body, no torsion.
    std::string published;
    const bool cell_as_cif =
        mf.crystal.known && std::equal(cell, cell + 6, mf.crystal.cell,
                                       [](double x, double y) { return std::fabs(x - y) < 1e-6; });
    double cart_inv[3][3] = {};  // cartesian to fractional, of the upper triangular cell matrix
    if (cell_as_cif) {
        auto& inv = cart_inv;
        const auto& m = mf.crystal.orth;
        inv[0][0] = 1 / m[0][0];
        inv[0][1] = -m[0][1] / (m[0][0] * m[1][1]);
        inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / (m[0][0] * m[1][1] * m[2][2]);
        inv[1][0] = 0;
        inv[1][1] = 1 / m[1][1];
        inv[1][2] = -m[1][2] / (m[1][1] * m[2][2]);
        inv[2][0] = inv[2][1] = 0;
        inv[2][2] = 1 / m[2][2];
    }
    if (cell_as_cif && copies == 1) {
        const auto& inv = cart_inv;
        for (const placed_molecule& pm : mols) {
            for (int i = 0; i < 3; ++i) {
                double f = inv[i][0] * pm.centroid[0] + inv[i][1] * pm.centroid[1] +
                           inv[i][2] * pm.centroid[2] - grp.origin_shift[i];
                f -= std::floor(f);
                published += fixed5(f) + " ";
            }
            published += "0 0 0";
            for (std::size_t t = 0; t < pm.torsions.size(); ++t) published += " 0";
            published += " ";
        }
        published.pop_back();
    }

    // Atoms of a CIF on a special position: the script places each molecule on a general
    // position with every occupancy 1, which counts such an atom more than once.
    if (cell_as_cif && o.spacegroup.empty()) {
        std::string special;
        for (const placed_molecule& pm : mols)
            for (const mol_atom& a : pm.atoms) {
                double c[3] = {a.x + pm.centroid[0], a.y + pm.centroid[1], a.z + pm.centroid[2]};
                double f[3];
                for (int i = 0; i < 3; ++i)
                    f[i] = cart_inv[i][0] * c[0] + cart_inv[i][1] * c[1] + cart_inv[i][2] * c[2];
                int images = 0;
                for (const auto& op : grp.all_ops) {
                    bool same = true;
                    for (int i = 0; i < 3; ++i) {
                        double d = op[3 * i] * f[0] + op[3 * i + 1] * f[1] + op[3 * i + 2] * f[2] +
                                   op[9 + i] - f[i];
                        d -= std::round(d);
                        same = same && std::fabs(d) < 1e-3;
                    }
                    images += same ? 1 : 0;
                }
                if (images > 1) special += " " + a.label;
            }
        if (!special.empty())
            std::fprintf(err,
                         "dezidero setup: warning: atoms on a special position of %s:%s. The "
                         "script places the molecule on a general position with occupancy 1; "
                         "for a molecule on a symmetry element, fix its position in \"putmol\" "
                         "and divide such an atom's occupancy by the number of operators that "
                         "map it onto itself.\n",
                         grp.full.c_str(), special.c_str());
    }

    // The script.
    // The result files never take the name of an input file.
    std::string stem =
        o.name.empty() ? stem_of(o.out.empty() ? o.molecule : o.out) : stem_of(o.name);
    auto base = [](const std::string& path) {
        const auto slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    while (stem + ".cif" == base(o.molecule) || stem + ".pcr" == base(o.molecule) ||
           stem + ".cif" == base(o.reflections) || stem + ".pcr" == base(o.reflections) ||
           stem + ".cif" == base(o.out) || stem + ".pcr" == base(o.out))
        stem += "_solved";
    std::string title = printable(o.title.empty() ? stem_of(o.molecule) : o.title);
    if (title.size() > TITLELEN - 1) title.resize(TITLELEN - 1);
    std::string s;
    remark(s, "Written by dezidero setup from " + o.molecule + " (" + grp.full + ", " +
                  std::to_string(mols.size()) + (mols.size() > 1 ? " molecules)." : " molecule)."));
    remark(s, "Run it as: dezidero < SCRIPT > report.txt");
    s += "title " + title + "\n";
    remark(s, "The Le Bail intensities: " + std::to_string(nrefl) + " reflections in the " +
                  (gsas ? "GSAS" : "FULLPROF") +
                  " layout, read from the folder the program runs in");
    s += std::string(gsas ? "lebailg " : "lebailf ") + o.reflections + " " + std::to_string(nrefl) +
         "\n";
    remark(s, "The cell (Angstrom, degrees) and the wavelength (Angstrom)");
    s += "lattice";
    for (double v : cell) s += " " + short6(v);
    s += "\nlambda " + short6(lambda) + "\n";
    remark(s, "The space group, by its symbol, for the result files");
    s += "spacegroup " + grp.symbol + "\n";
    std::string symnote = "Its operators as texts: ";
    if (grp.centrosymmetric) {
        symnote += grp.full + " is centrosymmetric, so the count is negative: the " +
                   std::to_string(grp.ops.size()) +
                   " operators listed and their partners through "
                   "the inversion centre at the origin make its " +
                   std::to_string(grp.order) + ".";
        if (grp.origin_shift[0] != 0 || grp.origin_shift[1] != 0 || grp.origin_shift[2] != 0)
            symnote += " The origin is moved onto the inversion centre, at " +
                       short6(grp.origin_shift[0]) + " " + short6(grp.origin_shift[1]) + " " +
                       short6(grp.origin_shift[2]) + " of the tables' setting.";
    } else {
        symnote += "all " + std::to_string(grp.ops.size()) + " of " + grp.full + ".";
    }
    if (grp.full[0] != 'P') symnote += " The centring translations are written out.";
    remark(s, symnote);
    s += "symt " +
         std::to_string(grp.centrosymmetric ? -static_cast<int>(grp.ops.size())
                                            : static_cast<int>(grp.ops.size())) +
         "\n";
    for (const op_text& t : grp.ops) s += t[0] + " " + t[1] + " " + t[2] + "\n";
    for (std::size_t m = 0; m < mols.size(); ++m) {
        const placed_molecule& pm = mols[m];
        remark(s, "Molecule " + std::to_string(m) + ": " + pm.formula + ", " +
                      std::to_string(pm.atoms.size()) + " atoms" +
                      (o.keep_h ? "" : " (hydrogen atoms left out)") +
                      ": atomic number, label, cartesian X Y Z in Angstrom about the centroid of "
                      "the non-hydrogen atoms, occupancy");
        s += "molecule " + std::to_string(m) + " " + std::to_string(pm.atoms.size()) + "\n";
        for (const mol_atom& a : pm.atoms) {
            char line[160];
            std::snprintf(line, sizeof line, "%d %s %.5f %.5f %.5f 1.0000\n", a.atnumber,
                          a.label.c_str(), a.x, a.y, a.z);
            s += line;
        }
    }
    std::string pn = "The " + std::to_string(npar) + " parameters and their ranges:";
    for (const std::string& n : param_notes) pn += " " + n;
    pn.back() = '.';
    remark(s, pn);
    s += "params " + std::to_string(npar) + "\n";
    for (const std::string& r : ranges) s += r + "\n";
    remark(s, "The structure program: for each molecule its torsions, its orientation, then its "
              "position");
    s += "structure " + std::to_string(natoms) + "\n";
    for (const std::string& l : program) s += l + "\n";
    s += "endstructure\n";
    if (!published.empty())
        remark(s, "The structure as " + o.molecule + " has it is the vector " + published +
                      " (check it with: enter_p " + published + ")");
    // The schedule: the first stage as the examples' searches measured it, 1250 trials per
    // temperature for each parameter; then a stage that draws one parameter at a time anew
    // over its range, and a polish.
    const int trials = std::max(500, (npar * 1250 + 250) / 500 * 500);
    const int later = std::max(500, (npar * 250 + 250) / 500 * 500);
    remark(s, "The search: " + std::to_string(trials) +
                  " trials per temperature from T=1 down to 0.003, all parameters moved at once; "
                  "then one parameter at a time drawn anew over its range; then a polish. Each "
                  "stage starts from the best vector of the one before. Run the script a few "
                  "times and keep the run with the lowest S.");
    s += "algorithm 1 3\nrandom\n";
    s += "anneal 1 0.85 " + std::to_string(trials) + " 0.003\n";
    s += "algorithm 2 1\n";
    s += "anneal 0.01 0.5 " + std::to_string(later) + " 0.001\n";
    s += "algorithm 1 3\n";
    s += "anneal 0.002 0.5 " + std::to_string(later) + " 0.0005\n";
    remark(s, "Observed against calculated intensities, and the result files");
    s += "pattern\ncif " + stem + ".cif\nfullprofpcr " + stem + ".pcr\nend\n";

    if (o.out.empty()) {
        std::fputs(s.c_str(), out);
        return 0;
    }
    // The script never replaces an input file.
    struct stat so {
    }, si{};
    if (::stat(o.out.c_str(), &so) == 0)
        for (const std::string* in : {&o.molecule, &o.reflections})
            if (::stat(in->c_str(), &si) == 0 && si.st_dev == so.st_dev && si.st_ino == so.st_ino)
                return fail(err, "--out " + o.out + " is an input file");
    // Written as every result file is: an earlier script of the name stays whole until the new
    // one is, and a failure (a full disk, say) names its cause.
    const auto scratch = std::make_unique<run>();
    try {
        result_file f = open_result(*scratch, "--out", o.out.c_str());
        put(f, "%s", s.c_str());
        close_result(f);
    } catch (const fatal_error& e) {
        return fail(err, e.what());
    }
    std::fprintf(err, "dezidero setup: wrote %s: %d parameters, %d atoms\n", o.out.c_str(), npar,
                 natoms);
    return 0;
}

}  // namespace dez
