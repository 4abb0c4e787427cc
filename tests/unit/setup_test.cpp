// `dezidero setup` and `dezidero check` on real files: the published Be(BTZ)2 CIF of the
// example, the same molecule as Open Babel writes it in SDF and MOL2, and an XYZ file of
// phenacetin. The bonds the tests walk are read from the files here (the CIF's bond list,
// the SDF's bond block) or found from distances, never taken from the code under test.
#include <gemmi/cif.hpp>
#include <gemmi/elem.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "experiment/symmetry.hpp"
#include "harness.hpp"
#include "prepare/check.hpp"
#include "prepare/import.hpp"
#include "prepare/setup.hpp"
#include "prepare/spacegroup.hpp"

#include "subcommand_call.hpp"

namespace {

const std::string src = DEZ_SOURCE_DIR;
const std::string bebtz = src + "/examples/bebtz";
const std::string fixtures = src + "/tests/setup";
const std::string bebtz_cell = "24.525 12.0583 14.7963 90 93.414 90";

using dez::test::call;
using dez::test::outcome;
using dez::test::with;

outcome setup(const std::vector<std::string>& args) { return call(dez::setup_main, "setup", args); }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

using vec3 = std::array<double, 3>;

// What the written script says: its molecule and its torsions.
struct script {
    std::vector<int> z;
    std::vector<std::string> labels;    // the file's, from the remark
    std::vector<std::string> elements;  // the molecule lines' names
    std::vector<vec3> xyz;
    struct axis {
        int fixed, moving, param;
        std::vector<int> moved;  // numbers from 1, as in the script
    };
    std::vector<axis> torsions;
    int npar = 0;
};

// The molecule lines name each atom by its element; the file's labels stand, in order, in
// the remark lines that follow "The labels of the file, in order:".
script parse(const std::string& text) {
    script s;
    const auto ls = lines_of(text);
    std::vector<std::string> pending;
    bool collecting = false;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        const auto w = words_of(ls[i]);
        if (w.empty()) continue;
        if (w[0] == "#") {
            if (collecting) pending.insert(pending.end(), w.begin() + 1, w.end());
            if (ls[i].find("The labels of the file, in order:") != std::string::npos)
                collecting = true;
            continue;
        }
        collecting = false;
        if (w[0] == "molecule") {
            const int n = std::stoi(w[2]);
            EXPECT_EQ(pending.size(), static_cast<std::size_t>(n)) << ls[i];
            for (int k = 1; k <= n; ++k) {
                const auto a = words_of(ls[i + k]);
                s.z.push_back(std::stoi(a[0]));
                s.labels.push_back(k <= static_cast<int>(pending.size()) ? pending[k - 1] : "");
                s.elements.push_back(a[1]);
                s.xyz.push_back({std::stod(a[2]), std::stod(a[3]), std::stod(a[4])});
            }
            pending.clear();
        } else if (w[0] == "params") {
            s.npar = std::stoi(w[1]);
        } else if (w[0] == "rot_axis") {
            script::axis a{std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3]), {}};
            for (std::size_t k = 4; k < w.size(); ++k) a.moved.push_back(std::stoi(w[k]));
            s.torsions.push_back(a);
        }
    }
    return s;
}

// A molecule as a file holds it, with its bonds, for the tests' own graph search.
struct graph {
    std::vector<int> z;
    std::vector<std::string> labels;
    std::vector<vec3> xyz;
    std::set<std::pair<int, int>> bonds;
    void bond(int a, int b) { bonds.insert({std::min(a, b), std::max(a, b)}); }
    // Atoms reached from `from` without crossing the bond from-other.
    std::set<int> side(int from, int other) const {
        std::set<int> seen{from};
        std::vector<int> todo{from};
        while (!todo.empty()) {
            const int i = todo.back();
            todo.pop_back();
            for (const auto& [a, b] : bonds) {
                if (a != i && b != i) continue;
                const int j = a == i ? b : a;
                if ((i == from && j == other) || seen.count(j) != 0) continue;
                seen.insert(j);
                todo.push_back(j);
            }
        }
        return seen;
    }
};

int element(const std::string& s) {
    static const std::map<std::string, int> z = {{"H", 1}, {"Be", 4}, {"C", 6},
                                                 {"N", 7}, {"O", 8},  {"S", 16}};
    return z.at(s);
}

// The CIF's sites (cartesian in the frame of the program's cell) and its bond list.
graph read_cif_graph(const std::string& path) {
    graph g;
    std::ifstream in(path);
    std::vector<std::string> ls;
    for (std::string l; std::getline(in, l);) ls.push_back(l);
    const double a = 24.525, b = 12.0583, c = 14.7963, beta = 93.414 / 57.29577951;
    for (std::size_t i = 0; i < ls.size(); ++i) {
        if (ls[i] != "loop_") continue;
        std::vector<std::string> tags;
        std::size_t k = i + 1;
        for (; k < ls.size() && !ls[k].empty() && ls[k][0] == '_'; ++k) tags.push_back(ls[k]);
        auto col = [&](const std::string& t) {
            for (std::size_t j = 0; j < tags.size(); ++j)
                if (tags[j] == t) return static_cast<int>(j);
            return -1;
        };
        if (col("_atom_site_label") >= 0 && col("_atom_site_fract_x") >= 0) {
            for (; k < ls.size() && !ls[k].empty() && ls[k][0] != '_' && ls[k] != "loop_"; ++k) {
                const auto w = words_of(ls[k]);
                auto num = [&](const std::string& t) {
                    return std::stod(w[col(t)].substr(0, w[col(t)].find('(')));
                };
                const std::string label = w[col("_atom_site_label")];
                const double x = num("_atom_site_fract_x"), y = num("_atom_site_fract_y"),
                             zz = num("_atom_site_fract_z");
                g.labels.push_back(label);
                g.z.push_back(
                    element(label.substr(0, label.size() > 1 && std::islower(label[1]) ? 2 : 1)));
                g.xyz.push_back({a * x + c * std::cos(beta) * zz, b * y, c * std::sin(beta) * zz});
            }
        }
        if (col("_geom_bond_atom_site_label_1") >= 0) {
            const int sym = col("_geom_bond_site_symmetry_2");
            for (; k < ls.size() && !ls[k].empty() && ls[k][0] != '_' && ls[k] != "loop_"; ++k) {
                const auto w = words_of(ls[k]);
                if (sym >= 0 && w[sym] != ".") continue;
                int ia = -1, ib = -1;
                for (std::size_t j = 0; j < g.labels.size(); ++j) {
                    if (g.labels[j] == w[0]) ia = static_cast<int>(j);
                    if (g.labels[j] == w[1]) ib = static_cast<int>(j);
                }
                g.bond(ia, ib);
            }
        }
    }
    return g;
}

// An SDF (V2000) molecule with its bond block.
graph read_sdf_graph(const std::string& path) {
    graph g;
    std::ifstream in(path);
    std::vector<std::string> ls;
    for (std::string l; std::getline(in, l);) ls.push_back(l);
    const int na = std::stoi(ls[3].substr(0, 3)), nb = std::stoi(ls[3].substr(3, 3));
    for (int i = 0; i < na; ++i) {
        const auto w = words_of(ls[4 + i]);
        g.xyz.push_back({std::stod(w[0]), std::stod(w[1]), std::stod(w[2])});
        g.z.push_back(element(w[3]));
    }
    for (int i = 0; i < nb; ++i) {
        const std::string& l = ls[4 + na + i];
        g.bond(std::stoi(l.substr(0, 3)) - 1, std::stoi(l.substr(3, 3)) - 1);
    }
    return g;
}

// An XYZ molecule, bonded where two atoms lie closer than their covalent radii and 0.45 A.
graph read_xyz_graph(const std::string& path) {
    graph g;
    std::ifstream in(path);
    int n = 0;
    std::string l;
    in >> n;
    std::getline(in, l);
    std::getline(in, l);
    const std::map<int, double> radius = {{1, 0.31}, {6, 0.76}, {7, 0.71}, {8, 0.66}};
    for (int i = 0; i < n; ++i) {
        std::string e;
        vec3 p;
        in >> e >> p[0] >> p[1] >> p[2];
        g.z.push_back(element(e));
        g.xyz.push_back(p);
    }
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const double d = std::hypot(g.xyz[i][0] - g.xyz[j][0], g.xyz[i][1] - g.xyz[j][1],
                                        g.xyz[i][2] - g.xyz[j][2]);
            if (d < radius.at(g.z[i]) + radius.at(g.z[j]) + 0.45) g.bond(i, j);
        }
    return g;
}

vec3 heavy_centroid(const graph& g) {
    vec3 c{0, 0, 0};
    int n = 0;
    for (std::size_t i = 0; i < g.z.size(); ++i)
        if (g.z[i] != 1) {
            for (int k = 0; k < 3; ++k) c[k] += g.xyz[i][k];
            ++n;
        }
    for (double& v : c) v /= n;
    return c;
}

// The file atom of every script atom, found by position: the script holds the file's
// coordinates less the centroid of the non-hydrogen atoms.
std::vector<int> match_atoms(const script& s, const graph& g) {
    const vec3 c = heavy_centroid(g);
    std::vector<int> at;
    for (std::size_t i = 0; i < s.xyz.size(); ++i) {
        int found = -1;
        for (std::size_t j = 0; j < g.xyz.size(); ++j) {
            double d = 0;
            for (int k = 0; k < 3; ++k) d += std::pow(s.xyz[i][k] + c[k] - g.xyz[j][k], 2);
            if (std::sqrt(d) < 2e-4) found = static_cast<int>(j);
        }
        EXPECT_GE(found, 0) << "script atom " << i + 1 << " is at no atom of the file";
        if (found >= 0) {
            EXPECT_EQ(s.z[i], g.z[found]) << "script atom " << i + 1;
        }
        at.push_back(found);
    }
    return at;
}

// Every torsion of the script turns exactly the script's atoms on the smaller side of an
// acyclic bond of the file, its moving end left out.
void expect_smaller_sides(const script& s, const graph& g, const std::vector<int>& at) {
    std::map<int, int> number;  // file atom -> script number from 1
    for (std::size_t i = 0; i < at.size(); ++i) number[at[i]] = static_cast<int>(i) + 1;
    for (const script::axis& t : s.torsions) {
        const int f = at[t.fixed - 1], m = at[t.moving - 1];
        ASSERT_EQ(g.bonds.count({std::min(f, m), std::max(f, m)}), 1u)
            << "rot_axis " << t.fixed << " " << t.moving << " is no bond of the file";
        const std::set<int> moving = g.side(m, f), fixed = g.side(f, m);
        ASSERT_EQ(moving.count(f), 0u) << "the bond lies in a ring";
        std::set<int> want, other;
        for (int i : moving)
            if (number.count(i) != 0 && i != m) want.insert(number[i]);
        for (int i : fixed)
            if (number.count(i) != 0 && i != f) other.insert(number[i]);
        EXPECT_EQ(std::set<int>(t.moved.begin(), t.moved.end()), want)
            << "rot_axis " << t.fixed << " " << t.moving;
        EXPECT_LE(want.size(), other.size()) << "rot_axis " << t.fixed << " " << t.moving;
        EXPECT_EQ(t.moved.size(), want.size()) << "an atom listed twice";
    }
}

// S of a script with its search replaced by "enter_p" of `vector`.
double s_of(const std::string& text, const std::string& vector) {
    // Up to the search: its "algorithm" or "random" line, whichever comes first.
    std::string cut =
        text.substr(0, std::min(text.find("\nalgorithm "), text.find("\nrandom\n")) + 1);
    cut += "enter_p " + vector + "\nend\n";
    dez::test::session t(cut);
    EXPECT_EQ(t.loop(), 0) << t.message();
    const std::string rep = t.out();
    const auto at = rep.rfind("S = ");
    EXPECT_NE(at, std::string::npos) << rep.substr(rep.size() > 2000 ? rep.size() - 2000 : 0);
    return at == std::string::npos ? -1 : std::atof(rep.c_str() + at + 4);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}

// S of the example's own script with its published vector.
double example_s() {
    const std::string text = read_file(bebtz + "/script.in");
    std::string vec = read_file(bebtz + "/true_vector");
    vec.erase(vec.find_last_not_of("\n ") + 1);
    // The example reads its reflections by a name relative to its folder.
    std::string abs = text;
    abs.replace(abs.find("lebailg bebtz.gsas"), 18, "lebailg " + bebtz + "/bebtz.gsas");
    return s_of(abs, vec);
}

// The fractions of a cartesian point in the example's cell, reduced into [0, 1).
std::string position_of(const vec3& p) {
    const double a = 24.525, b = 12.0583, c = 14.7963, beta = 93.414 / 57.29577951;
    const double z = p[2] / (c * std::sin(beta));
    const double x = (p[0] - c * std::cos(beta) * z) / a, y = p[1] / b;
    std::string s;
    for (double f : {x, y, z}) {
        char w[32];
        std::snprintf(w, sizeof w, "%.5f ", f - std::floor(f));
        s += w;
    }
    return s;
}

const std::vector<std::string> bebtz_run = {"--lambda", "1.5406", "--reflections",
                                            bebtz + "/bebtz.gsas"};

}  // namespace

// The published CIF: its labels and elements, the chelate rings kept closed by the CIF's
// Be-N bonds (no torsion), or opened by --cut so that each phenolate ring turns; the vector
// of the published structure gives the S of the example.
TEST(setup_cif, bebtz_molecule_torsions_and_published_s) {
    const graph g = read_cif_graph(bebtz + "/published.cif");
    ASSERT_EQ(g.labels.size(), 49u);
    const double want_s = example_s();
    ASSERT_GT(want_s, 0);

    const outcome closed = setup(with(bebtz_run, {"--molecule", bebtz + "/published.cif"}));
    ASSERT_EQ(closed.status, 0) << closed.err;
    const script sc = parse(closed.out);
    EXPECT_EQ(sc.torsions.size(), 0u);
    EXPECT_EQ(sc.labels.size(), 33u);  // hydrogen atoms left out
    for (int z : sc.z) EXPECT_NE(z, 1);

    const outcome r =
        setup(with(bebtz_run, {"--molecule", bebtz + "/published.cif", "--keep-hydrogens", "--cut",
                               "Be1-O1", "--cut", "Be1,O2"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const script s = parse(r.out);
    ASSERT_EQ(s.labels, g.labels);  // every site, in the file's order, under its own label
    graph cut = g;
    const int be = 48, o1 = 2, o2 = 3;
    ASSERT_EQ(g.labels[be], "Be1");
    ASSERT_EQ(g.labels[o1] + g.labels[o2], "O1O2");
    cut.bonds.erase({o1, be});
    cut.bonds.erase({o2, be});
    ASSERT_EQ(s.torsions.size(), 2u);
    expect_smaller_sides(s, cut, match_atoms(s, g));
    for (const script::axis& t : s.torsions) EXPECT_EQ(t.moved.size(), 10u);  // C5H4 and O
    EXPECT_EQ(s.npar, 8);

    // The remark's vector: the centroid where the CIF has it, nothing turned.
    const auto at = r.out.find("enter_p ");
    ASSERT_NE(at, std::string::npos);
    const std::string vec = r.out.substr(at + 8, r.out.find(')', at) - at - 8);
    EXPECT_EQ(vec, position_of(heavy_centroid(g)) + "0 0 0 0 0");
    EXPECT_NEAR(s_of(r.out, vec), want_s, 0.0005);
    EXPECT_EQ(r.err, "dezidero setup: wrote the script: 1 molecule (1 stored), 8 parameters, 49 "
                     "atoms\n");
    // The stored atoms are named by their element, which the result files make their type.
    for (std::size_t i = 0; i < g.z.size(); ++i)
        EXPECT_EQ(s.elements[i], gemmi::Element(g.z[i]).name()) << g.labels[i];

    // Ferrocene's Fe sits on the inversion centre: the script is written, with a warning.
    const std::string fc = src + "/examples/ferrocene";
    const outcome f = setup({"--molecule", fc + "/published.cif", "--lambda", "1.5406",
                             "--reflections", fc + "/ferrocene.hkl"});
    EXPECT_EQ(f.status, 0);
    EXPECT_NE(f.err.find("warning: atoms on a special position of P 1 21/a 1: Fe1."),
              std::string::npos)
        << f.err;
}

// The same molecule as Open Babel writes it: SDF and MOL2 carry Open Babel's own bonds (no
// Be-N bond), so the O-C and C-C bonds between the rings turn.
TEST(setup_converted, sdf_and_mol2_of_bebtz) {
    const graph g = read_sdf_graph(fixtures + "/bebtz.sdf");
    const double want_s = example_s();
    for (const char* file : {"/bebtz.sdf", "/bebtz.mol2"}) {
        SCOPED_TRACE(file);
        const outcome r =
            setup(with(bebtz_run, {"--molecule", fixtures + file, "--keep-hydrogens",
                                   "--spacegroup", "C 1 2/c 1", "--cell", bebtz_cell}));
        ASSERT_EQ(r.status, 0) << r.err;
        const script s = parse(r.out);
        ASSERT_EQ(s.z.size(), 49u);
        const std::vector<int> at = match_atoms(s, g);
        EXPECT_EQ(s.torsions.size(), 4u);
        expect_smaller_sides(s, g, at);
        std::string vec = position_of(heavy_centroid(g)) + "0 0 0";
        for (std::size_t t = 0; t < s.torsions.size(); ++t) vec += " 0";
        EXPECT_NEAR(s_of(r.out, vec), want_s, 0.0005);
    }
}

// Phenacetin from XYZ: bonds from distances; the C-N amide bond and the bonds to methyl
// groups stay fixed unless asked; the written script runs to its end.
TEST(setup_xyz, phenacetin_rotors_and_a_full_run) {
    const graph g = read_xyz_graph(fixtures + "/phenacetin.xyz");
    struct row {
        std::vector<std::string> extra;
        std::size_t atoms, torsions;
    };
    const std::vector<row> rows = {
        {{}, 13, 3},                    // CH2-O, O-C(ring), C(ring)-N
        {{"--keep-amide"}, 13, 4},      // and N-C(=O)
        {{"--keep-hydrogens"}, 26, 3},  // the methyl groups still do not turn
        {{"--keep-amide", "--keep-hydrogens"}, 26, 4},
    };
    for (const row& rw : rows) {
        std::vector<std::string> args = {"--molecule",   fixtures + "/phenacetin.xyz",
                                         "--spacegroup", "P21/c",
                                         "--cell",       "13.3 9.5 7.7 90 104 90"};
        args = with(with(bebtz_run, args), rw.extra);
        const outcome r = setup(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const script s = parse(r.out);
        EXPECT_EQ(s.z.size(), rw.atoms);
        EXPECT_EQ(s.torsions.size(), rw.torsions);
        expect_smaller_sides(s, g, match_atoms(s, g));
    }
    // --no-torsion by label drops one; --torsion of a bond in the ring is refused.
    const std::vector<std::string> base =
        with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "P21/c",
                         "--cell", "13.3 9.5 7.7 90 104 90"});
    const outcome fewer = setup(with(base, {"--no-torsion", "C2-O1"}));
    ASSERT_EQ(fewer.status, 0) << fewer.err;
    EXPECT_EQ(parse(fewer.out).torsions.size(), 2u);
    // --z 2 places the molecule twice, each copy with its own parameters.
    const outcome two = setup(with(base, {"--z", "2"}));
    ASSERT_EQ(two.status, 0) << two.err;
    const script s2 = parse(two.out);
    EXPECT_EQ(s2.npar, 18);
    EXPECT_NE(two.out.find("\nstructure 26\n"), std::string::npos);
    ASSERT_EQ(s2.torsions.size(), 6u);
    EXPECT_EQ(s2.torsions[3].param, 16);  // after the first copy's nine and the second's six
    EXPECT_NE(two.out.find("\nputmol 0 0 0 10 11 12\n"), std::string::npos);
    const outcome ring = setup(with(base, {"--torsion", "C3-C4"}));
    EXPECT_EQ(ring.status, 1);
    EXPECT_NE(ring.err.find("lies in a ring"), std::string::npos) << ring.err;

    // The whole script, with a short search, writes its result files.
    const outcome r = setup(with(base, {"--anneal"}));
    std::string text = r.out;
    for (std::size_t p; (p = text.find("\nanneal ")) != std::string::npos;)
        text.replace(p + 1, text.find('\n', p + 1) - p - 1, "Anneal-short");
    for (std::size_t p; (p = text.find("Anneal-short")) != std::string::npos;)
        text.replace(p, 12, "anneal 0.1 0.5 20 0.05");
    char dir[] = "/tmp/dez_setup_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dez::test::session t(text);
    t.r().result_dir = dir;
    EXPECT_EQ(t.loop(), 0) << t.message();
    EXPECT_NE(t.out().find("END"), std::string::npos);
    // Read back with gemmi: labels element and place (C1 ... O13), the type the element; the
    // .pcr names each atom and its type the same way.
    const std::string cif = std::string(dir) + "/phenacetin.cif";
    const script sc = parse(r.out);
    gemmi::cif::Document doc = gemmi::cif::read_file(cif);
    gemmi::cif::Table sites = doc.sole_block().find("_atom_site_", {"label", "type_symbol"});
    ASSERT_EQ(sites.length(), sc.z.size());
    std::istringstream pcr(read_file(std::string(dir) + "/phenacetin.pcr"));
    std::vector<std::pair<std::string, std::string>> pcr_atoms;
    for (std::string l; std::getline(pcr, l);) {
        const auto w = words_of(l);
        if (w.size() > 2 && std::isalpha(static_cast<unsigned char>(w[0][0])) != 0 &&
            w[0].rfind(w[1], 0) == 0 && w[0].size() > w[1].size() &&
            std::isdigit(static_cast<unsigned char>(w[0][w[1].size()])) != 0)
            pcr_atoms.emplace_back(w[0], w[1]);
    }
    ASSERT_EQ(pcr_atoms.size(), sc.z.size());
    for (std::size_t i = 0; i < sc.z.size(); ++i) {
        const std::string el = gemmi::Element(sc.z[i]).name();
        EXPECT_EQ(sites[i].str(0), el + std::to_string(i + 1));
        EXPECT_EQ(sites[i].str(1), el);
        EXPECT_EQ(gemmi::Element(sites[i].str(1)).atomic_number(), sc.z[i]);
        EXPECT_EQ(pcr_atoms[i].first, el + std::to_string(i + 1));
        EXPECT_EQ(pcr_atoms[i].second, el);
    }
    std::remove(cif.c_str());
    std::remove((std::string(dir) + "/phenacetin.pcr").c_str());
    rmdir(dir);
}

// Several molecules: from two files (one placed twice) and from the records of one SDF file,
// each a stored molecule of its own, in the order given; and only the parameters that change
// the structure: none of orientation for the water's one atom, two for the methanol's C-O line.
TEST(setup_molecules, several_files_records_and_the_parameters_that_matter) {
    const std::string cell = "13.3 9.5 7.7 90 104 90";
    struct row {
        std::vector<std::string> molecules;
        std::string group;
        std::vector<std::size_t> atoms;  // of each stored molecule
        int npar, natoms;
        std::vector<std::string> lines;  // lines the script holds
        std::string counts;
    };
    const std::string ph = fixtures + "/phenacetin.xyz", water = fixtures + "/water.sdf",
                      mw = fixtures + "/methanol_water.sdf";
    const std::vector<row> rows = {
        // 3 + 3 + 3 torsions for phenacetin, 3 for each water.
        {{ph, water + ":2"},
         "P21/c",
         {13, 1},
         15,
         15,
         {"getmol 1\nputmol 0 0 0 10 11 12\ngetmol 1\nputmol 0 0 0 13 14 15\n"},
         "3 molecules (2 stored), 15 parameters, 15 atoms"},
        // The two records: methanol 3 + 2 (a line), water 3.
        {{mw},
         "P21/c",
         {2, 1},
         8,
         3,
         {"getmol 0\nrot_body_var y 4\nrot_body_var z 5\nputmol 0 0 0 1 2 3\n",
          "getmol 1\nputmol 0 0 0 6 7 8\n"},
         "2 molecules (2 stored), 8 parameters, 3 atoms"},
        // A file named twice is stored once.
        {{water, water},
         "P21/c",
         {1},
         6,
         2,
         {"molecule 0 1\n8 O "},
         "2 molecules (1 stored), 6 parameters, 2 atoms"},
        // P21: the origin is free along b, so the first molecule's b is fixed; Pc: along a and
        // c; the second molecule keeps all three.
        {{ph, water},
         "P21",
         {13, 1},
         11,
         14,
         {"putmol 0 0.00000 0 1 0 2\n", "putmol 0 0 0 9 10 11\n"},
         "2 molecules (2 stored), 11 parameters, 14 atoms"},
        {{water + ":2"},
         "Pc",
         {1},
         4,
         2,
         {"putmol 0.00000 0 0.00000 0 1 0\n", "putmol 0 0 0 2 3 4\n"},
         "2 molecules (1 stored), 4 parameters, 2 atoms"},
    };
    for (const row& rw : rows) {
        std::vector<std::string> args = bebtz_run;
        for (const std::string& m : rw.molecules) args = with(args, {"--molecule", m});
        args = with(args, {"--spacegroup", rw.group, "--cell", cell});
        const outcome r = setup(args);
        SCOPED_TRACE(rw.counts);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::size_t> atoms;
        for (std::size_t at = 0; (at = r.out.find("\nmolecule ", at)) != std::string::npos; ++at)
            atoms.push_back(std::stoul(words_of(r.out.substr(at + 1, 40))[2]));
        EXPECT_EQ(atoms, rw.atoms);
        EXPECT_EQ(parse(r.out).npar, rw.npar);
        EXPECT_NE(r.out.find("\nstructure " + std::to_string(rw.natoms) + "\n"), std::string::npos);
        for (const std::string& l : rw.lines) EXPECT_NE(r.out.find(l), std::string::npos) << l;
        EXPECT_NE(r.err.find(rw.counts), std::string::npos) << r.err;
    }
    // The remarks say why a parameter is missing.
    const outcome polar =
        setup(with(bebtz_run, {"--molecule", ph, "--spacegroup", "P21", "--cell", cell}));
    EXPECT_NE(polar.out.find("The origin of P 1 21 1 is free along b"), std::string::npos)
        << polar.out;
    // More stored molecules than the program holds: the two records count two, a file named
    // again none.
    std::vector<std::string> six = bebtz_run;
    for (int i = 0; i < 3; ++i) six = with(six, {"--molecule", mw + (i == 0 ? "" : ":1")});
    six = with(six, {"--molecule", ph, "--molecule", fixtures + "/bebtz.sdf", "--molecule",
                     fixtures + "/bebtz.mol2", "--spacegroup", "P21/c", "--cell", cell});
    const outcome five = setup(six);
    EXPECT_EQ(five.status, 0) << five.err;
    const outcome many = setup(with(six, {"--molecule", water}));
    EXPECT_EQ(many.status, 1);
    EXPECT_NE(many.err.find("6 molecules to store"), std::string::npos) << many.err;
}

// A linear molecule from a CIF (carbon dioxide, tilted in an oblique cell of P1, whose origin
// is free along every axis): stored along z, two angles, no position parameter for the first
// molecule; the vector of the remark puts every atom back where the CIF has it.
TEST(setup_molecules, a_line_is_stored_along_z_and_its_two_angles_rebuild_it) {
    char dir[] = "/tmp/dez_line_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string cif = std::string(dir) + "/co2.cif";
    const double f[3][3] = {{0.30, 0.40, 0.20},
                            {0.30 + 0.0952, 0.40 + 0.0603, 0.20 - 0.0711},
                            {0.30 - 0.0952, 0.40 - 0.0603, 0.20 + 0.0711}};
    {
        std::ofstream c(cif);
        c << "data_co2\n_cell_length_a 7\n_cell_length_b 8\n_cell_length_c 9\n"
             "_cell_angle_alpha 90\n_cell_angle_beta 100\n_cell_angle_gamma 90\n"
             "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n"
             "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
             "_atom_site_fract_z\n";
        const char* names[3] = {"C1 C", "O1 O", "O2 O"};
        for (int i = 0; i < 3; ++i)
            c << names[i] << " " << f[i][0] << " " << f[i][1] << " " << f[i][2] << "\n";
    }
    const outcome r = setup(with(bebtz_run, {"--molecule", cif}));
    ASSERT_EQ(r.status, 0) << r.err;
    const script sc = parse(r.out);
    EXPECT_EQ(sc.npar, 2);
    ASSERT_EQ(sc.xyz.size(), 3u);
    for (const vec3& a : sc.xyz) {
        EXPECT_NEAR(a[0], 0, 1e-4);
        EXPECT_NEAR(a[1], 0, 1e-4);
    }
    EXPECT_NE(
        r.out.find("\nrot_body_var y 1\nrot_body_var z 2\nputmol 0.30000 0.40000 0.20000 0 0 0\n"),
        std::string::npos)
        << r.out;
    const auto at = r.out.find("enter_p ");
    ASSERT_NE(at, std::string::npos);
    const std::string vec = r.out.substr(at + 8, r.out.find(')', at) - at - 8);
    std::string text = r.out.substr(0, r.out.find("\nrandom\n") + 1) + "enter_p " + vec + "\nend\n";
    dez::test::session t(text);
    ASSERT_EQ(t.loop(), 0) << t.message();
    ASSERT_EQ(t.r().nats, 3);
    for (int i = 0; i < 3; ++i) {
        const dez::atom& a = t.r().atoms[i];
        EXPECT_NEAR(a.x, f[i][0], 2e-4) << i;
        EXPECT_NEAR(a.y, f[i][1], 2e-4) << i;
        EXPECT_NEAR(a.z, f[i][2], 2e-4) << i;
    }
    std::remove(cif.c_str());
    rmdir(dir);
}

// Z given for Z': phenacetin placed four times in P21/c packs 4.5 A^3 per non-hydrogen atom;
// the warning names Z' = 1. Once placed, 18 A^3: no warning.
TEST(setup_density, volume_per_atom_names_what_was_meant) {
    const std::vector<std::string> base =
        with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "P21/c",
                         "--cell", "13.3 9.5 7.7 90 104 90"});
    const outcome four = setup(with(base, {"--z", "4"}));
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_NE(four.err.find("warning: 4.5 A^3 per non-hydrogen atom (52 in the asymmetric unit"),
              std::string::npos)
        << four.err;
    EXPECT_NE(four.err.find("Probably Z' = 1 was meant (Z = 4 in P 1 21/c 1), not 4 (Z given "
                            "for Z')"),
              std::string::npos)
        << four.err;
    const outcome one = setup(base);
    EXPECT_EQ(one.err.find("warning"), std::string::npos) << one.err;
    // A cell with room for two: the warning says a molecule may be missing.
    const outcome half =
        setup(with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "P21/c",
                               "--cell", "13.3 19 7.7 90 104 90"}));
    EXPECT_NE(half.err.find("Probably Z' = 2 was meant"), std::string::npos) << half.err;
}

// The exports of FullProf and GSAS-II as the reflection list: converted through import's code
// into the working folder, the cell, group and wavelength taken from them (the phase CSV for
// GSAS-II's cell and group), the cell given in either spelling; two files that disagree are
// named together in one message.
TEST(setup_exports, reflection_exports_bring_cell_group_and_wavelength) {
    const std::string lists = src + "/tests/data/reflection-lists/";
    char dir[] = "/tmp/dez_export_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    const std::string si = std::string(dir) + "/si.xyz";
    std::ofstream(si) << "1\n\nSi 0 0 0\n";
    // The silicon phase file with a group the program can hold.
    std::string phase = read_file(lists + "si_codfil1.hkl");
    phase.replace(phase.find("F d -3 m"), 8, "P 1 21/c 1");
    const std::string p21c = std::string(dir) + "/si_codfil1.hkl";
    std::ofstream(p21c) << phase;

    const outcome fp = setup({"--molecule", si, "--reflections", p21c});
    ASSERT_EQ(fp.status, 0) << fp.err;
    EXPECT_NE(fp.out.find("\nlebailf si_codfil1_lebailf.dat 5\n"), std::string::npos) << fp.out;
    EXPECT_NE(fp.out.find("\nlattice 5.4311 5.4311 5.4311 90 90 90\nlambda 1.54056\n"),
              std::string::npos);
    EXPECT_NE(fp.out.find("\nspacegroup P21/c\n"), std::string::npos) << fp.out;
    std::string joined = fp.out;  // the remarks as one text
    for (std::size_t at; (at = joined.find("\n# ")) != std::string::npos;)
        joined.replace(at, 3, " ");
    EXPECT_NE(joined.find("converted by dezidero setup as dezidero import converts it: the "
                          "intensities multiplied by 0.0948"),
              std::string::npos)
        << fp.out;
    EXPECT_NE(fp.err.find("dezidero setup: converted " + p21c + " (a FullProf Le Bail phase"),
              std::string::npos)
        << fp.err;
    // The written list is the one import writes, and it reads as the script says.
    const std::string written = read_file(std::string(dir) + "/si_codfil1_lebailf.dat");
    EXPECT_NE(written.find("10000"), std::string::npos) << written;
    const outcome imp =
        call(dez::import_main, "import", {p21c, "--out", std::string(dir) + "/again.dat"});
    ASSERT_EQ(imp.status, 0) << imp.err;
    EXPECT_EQ(read_file(std::string(dir) + "/again.dat"), written);

    // GSAS-II: the reflections' CSV has no cell, the phase CSV has; the wavelength is given,
    // the cell here as six words too.
    const std::vector<std::string> lab6 = {"--molecule", si, "--reflections",
                                           lists + "LaB6_LeBail_PubPlotTest_reflections.csv"};
    const outcome g = setup(with(lab6, {"--phase-csv", lists + "LaB6_phase.csv", "--lambda",
                                        "1.5405", "--spacegroup", "P1"}));
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_NE(g.out.find("\nlattice 4.15582 4.15582 4.15582 90 90 90\n"), std::string::npos)
        << g.out;
    const outcome words = setup(with(lab6, {"--cell", "4.2", "4.2", "4.2", "90", "90", "90",
                                            "--spacegroup", "P1", "--lambda", "1.5405"}));
    ASSERT_EQ(words.status, 0) << words.err;
    EXPECT_NE(words.out.find("\nlattice 4.2 4.2 4.2 90 90 90\n"), std::string::npos);
    const outcome none = setup(lab6);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("3 things keep the script from being written"), std::string::npos)
        << none.err;

    // The published CIF of Be(BTZ)2 with the silicon list: cell and group disagree.
    const outcome clash = setup({"--molecule", bebtz + "/published.cif", "--reflections", p21c});
    EXPECT_EQ(clash.status, 1);
    EXPECT_NE(clash.err.find("2 things keep the script from being written"), std::string::npos)
        << clash.err;
    EXPECT_NE(clash.err.find("differ: give --cell"), std::string::npos);
    EXPECT_NE(clash.err.find("(P 1 21/c 1) and of " + bebtz +
                             "/published.cif (C 1 2/c 1) differ: give --spacegroup"),
              std::string::npos)
        << clash.err;
    // A file that neither the script's readers nor import read.
    const outcome junk = setup({"--molecule", si, "--reflections", si, "--cell", "5 5 5 90 90 90",
                                "--spacegroup", "P1", "--lambda", "1.5"});
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("and dezidero import does not read it either"), std::string::npos)
        << junk.err;

    ASSERT_EQ(chdir(here), 0);
    for (const char* f : {"si.xyz", "si_codfil1.hkl", "si_codfil1_lebailf.dat", "again.dat",
                          "LaB6_LeBail_PubPlotTest_reflections_lebailg.dat"})
        std::remove((std::string(dir) + "/" + f).c_str());
    rmdir(dir);
}

// The search written: "search" by default or with --search, its budget given or chosen from the
// number of parameters (150 000 for 8, a factor 1.65 for each parameter more or less, to two
// figures); three stages of "anneal" with --anneal.
TEST(setup_search, anneal_or_a_search_of_a_budget_for_the_parameters) {
    const std::string cell = "13.3 9.5 7.7 90 104 90";
    const std::vector<std::string> ph = with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz",
                                                         "--spacegroup", "P21/c", "--cell", cell});
    const std::vector<std::string> water =
        with(bebtz_run, {"--molecule", fixtures + "/water.sdf", "--spacegroup", "P21/c", "--cell",
                         "4 4 4 90 90 90"});
    struct row {
        std::vector<std::string> args;
        std::string search;  // the lines after "random"
    };
    const std::vector<row> rows = {
        {ph, "search 250000\n"},
        {with(ph, {"--anneal"}), "anneal 1 0.85 11500 0.003\n"},
        {with(ph, {"--search"}), "search 250000\n"},  // 9 parameters
        {with(ph, {"--search", "20000"}), "search 20000\n"},
        {with(water, {"--search"}), "search 12000\n"},                     // 3 parameters
        {with(with(ph, {"--z", "3"}), {"--search"}), "search 2000000\n"},  // 27: the ceiling
    };
    for (const row& rw : rows) {
        const outcome r = setup(rw.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nrandom\n" + rw.search), std::string::npos) << r.out;
        EXPECT_NE(
            r.out.find("# Run it as a batch of runs from different seeds: dezidero --runs 16"),
            std::string::npos);
    }
    for (const std::vector<std::string>& bad :
         {with(ph, {"--search", "--anneal"}), with(ph, {"--search", "1"})})
        EXPECT_EQ(setup(bad).status, 2);
}

// Each refusal names what is wrong and writes no script.
TEST(setup_refusals, each_names_its_cause) {
    char dir[] = "/tmp/dez_setup_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    auto put = [&](const std::string& name, const std::string& text) {
        std::ofstream(d + "/" + name) << text;
        return d + "/" + name;
    };
    const std::string osmium = put("os.xyz", "2\n\nOs 0 0 0\nO 1.6 0 0\n");
    const std::string hydrogen = put("h2.xyz", "2\n\nH 0 0 0\nH 0.74 0 0\n");
    const std::string garbage = put("bad.sdf", "this is no molecule\n\n\nnot a counts line\n");
    const std::string badcif = put("bad.cif", "data_x\n_cell_length_a 5\nloop_\n_foo\n");
    const std::string phenacetin = put("ph.xyz", read_file(fixtures + "/phenacetin.xyz"));
    struct row {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string cell = "10 11 12 90 95 90";
    const std::vector<row> rows = {
        {{"--molecule", osmium, "--spacegroup", "P21/c", "--cell", cell},
         "the element Os (atom Os1) is not in the program's scattering-factor table, which "
         "holds the elements H to Re (atomic numbers 1 to 75)"},
        {{"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "P 21/q", "--cell", cell},
         "unknown space group \"P 21/q\""},
        {{"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "Fm-3m", "--cell", cell},
         "needs 96 operators in \"symt\" (half of its 192), and the program holds 16"},
        {{"--molecule", garbage, "--spacegroup", "P21/c", "--cell", cell},
         "Open Babel cannot read a molecule from"},
        {{"--molecule", d + "/absent.mol2", "--spacegroup", "P21/c", "--cell", cell},
         "cannot open"},
        {{"--molecule", d + "/molecule.nosuchformat", "--spacegroup", "P21/c", "--cell", cell},
         "Open Babel knows no molecule format"},
        {{"--molecule", badcif}, "lists no atom sites"},
        {{"--molecule", hydrogen, "--spacegroup", "P21/c", "--cell", cell},
         "no atoms are left once the hydrogen atoms are left out"},
        {{"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "P21/c", "--cell", cell,
          "--torsion", "C1-Q7"},
         "names atoms that the file does not hold"},
        {{"--molecule", phenacetin, "--spacegroup", "P21/c", "--cell", cell, "--out", phenacetin},
         "is an input file"},
    };
    for (const row& rw : rows) {
        const outcome r = setup(with(bebtz_run, rw.args));
        EXPECT_EQ(r.status, 1) << rw.message;
        EXPECT_NE(r.err.find(rw.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const outcome usage = setup({"--molecule", osmium});
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--lambda is missing"), std::string::npos) << usage.err;
    // Everything missing is named at once, before any molecule is looked at too closely.
    const outcome bare = setup({"--molecule", fixtures + "/phenacetin.xyz"});
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.err.find("dezidero setup: 4 things keep the script from being written:\n"
                            "  - --reflections is missing"),
              std::string::npos)
        << bare.err;
    for (const char* what :
         {"\n  - --cell is missing", "\n  - --spacegroup is missing", "\n  - --lambda is missing"})
        EXPECT_NE(bare.err.find(what), std::string::npos) << what;
    EXPECT_EQ(bare.out, "");
    for (const char* f : {"os.xyz", "h2.xyz", "bad.sdf", "bad.cif", "ph.xyz"})
        std::remove((d + "/" + f).c_str());
    rmdir(dir);
}

// Spellings of symbols and numbers, and the operators written for them: read back as the
// program reads them, with the inversion partners, they are the whole group.
TEST(setup_spacegroup, symbols_become_whole_groups) {
    struct row {
        const char* text;
        const char* symbol;
        std::size_t nops;
        bool centro;
        double shift;  // the origin moved onto the inversion centre, along each edge
    };
    const std::vector<row> rows = {
        {"P21/c", "P21/c", 2, true, 0},      {"P 1 21/c 1", "P21/c", 2, true, 0},
        {"P 21/n", "P21/n", 2, true, 0},     {"C2/c", "C2/c", 4, true, 0},
        {"14", "P21/c", 2, true, 0},         {"14:P 1 21/n 1", "P21/n", 2, true, 0},
        {"P212121", "P212121", 4, false, 0}, {"Pbca", "Pbca", 4, true, 0},
        {"R-3", "H-3", 9, true, 0},          {"Pnnn", "Pnnn", 4, true, 0.25},
        {"P n n n :2", "Pnnn", 4, true, 0},  {"I41/a", "I41/a", 8, true, 0},
        {"P-1", "P-1", 1, true, 0},          {"P1", "P1", 1, false, 0},
    };
    for (const row& rw : rows) {
        SCOPED_TRACE(rw.text);
        const dez::group_setup g = dez::resolve_group(rw.text);
        ASSERT_EQ(g.error, "");
        EXPECT_EQ(g.symbol, rw.symbol);
        EXPECT_EQ(g.ops.size(), rw.nops);
        EXPECT_EQ(g.centrosymmetric, rw.centro);
        EXPECT_EQ(g.ops[0], (dez::op_text{"x", "y", "z"}));
        if (std::string(rw.text) != "I41/a") {  // its inversion centre sits at 0 1/4 1/8
            for (double s : g.origin_shift) EXPECT_DOUBLE_EQ(s, rw.shift);
        }
        std::vector<dez::op_numbers> nums;
        dez::test::session t;
        for (const dez::op_text& o : g.ops) {
            dez::op_numbers n{};
            for (int i = 0; i < 3; ++i) {
                EXPECT_LE(o[i].size(), 18u);
                int coef[3];
                dez::rot_parse(o[i].c_str(), coef);
                for (int j = 0; j < 3; ++j) n[3 * i + j] = coef[j];
                n[9 + i] = dez::trans_parse(t.r(), o[i].c_str());
            }
            nums.push_back(n);
        }
        EXPECT_EQ(t.out(), "");  // no fraction the parser complains of
        const dez::group_check c = dez::check_group(nums, g.centrosymmetric, rw.text);
        EXPECT_TRUE(c.closed);
        EXPECT_EQ(c.notes, std::vector<std::string>{});
        EXPECT_EQ(nums.size() * (g.centrosymmetric ? 2 : 1), static_cast<std::size_t>(g.order));
    }
}

// `check` on scripts: the examples and a written script pass; each kind of fault is named.
TEST(check_script, faults_are_named_and_sound_scripts_pass) {
    char dir[] = "/tmp/dez_check_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    auto check = [&](const std::string& text) {
        const std::string path = d + "/script.in";
        std::ofstream(path) << text;
        return call(dez::check_main, "check", {path});
    };
    for (const std::string& ex : {bebtz + "/script.in", src + "/examples/ferrocene/script.in"}) {
        const outcome r = call(dez::check_main, "check", {ex});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("nothing found"), std::string::npos) << r.out;
    }
    // A group whose own setting has its inversion off the origin, as setup writes it.
    const outcome pnnn =
        setup(with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "Pnnn",
                               "--cell", "12 13 12 90 90 90"}));
    ASSERT_EQ(pnnn.status, 0) << pnnn.err;
    const outcome written = check(pnnn.out);
    EXPECT_EQ(written.status, 0) << written.out;
    EXPECT_NE(written.out.find("18.0 A^3 per non-hydrogen atom: 13 placed"), std::string::npos)
        << written.out;
    // Z given for Z': four molecules placed in P21/c.
    const outcome crowded =
        setup(with(bebtz_run, {"--molecule", fixtures + "/phenacetin.xyz", "--spacegroup", "P21/c",
                               "--cell", "13.3 9.5 7.7 90 104 90", "--z", "4"}));
    const outcome dense = check(crowded.out);
    EXPECT_EQ(dense.status, 1) << dense.out;
    EXPECT_NE(dense.out.find("- 4.5 A^3 per non-hydrogen atom"), std::string::npos) << dense.out;
    EXPECT_NE(dense.out.find("Probably Z' = 1 was meant (Z = 4 in P 1 21/c 1), not 4"),
              std::string::npos)
        << dense.out;

    struct row {
        const char* script;
        const char* finding;
    };
    const std::vector<row> rows = {
        {"spacegroup P21/c\nsymt -2\nx y z\n-x y+0.5 -z+1/2\n",
         "\"y+0.5\": the decimal '0.5' is passed over"},
        {"spacegroup P21/c\nsymt -2\nx y z\n-X y+1/2 -z+1/2\n",
         "\"-X\": the capital 'X' is passed over"},
        {"spacegroup P21/c\nsymt -2\nx y z\n-x, y+1/2, -z+1/2\n", "holds a comma"},
        {"spacegroup P21/c\nsymt 2\nx y z\n-x y+1/2 -z+1/2\n", "the inversion seems to be missing"},
        {"spacegroup C2/c\nsymt -2\nx y z\n-x y -z+1/2\n", "its centring translations are not all"},
        {"spacegroup P212121\nsymt 3\nx y z\n-x+1/2 -y z+1/2\n-x y+1/2 -z+1/2\n",
         "the operators do not form a group"},
        {"spacegroup P21/c\nsymt -2\nx y z\n-x -y -z\n", "an operator is listed twice"},
        {"spacegroup P 99\nsymt 1\nx y z\n", "no space group that gemmi knows"},
        {"symt 1\nx y z\n", "names no space group"},
        {"spacegroup P2/c\nsymt -2\ny x z\n-x y -z+1/2\n", "the identity x y z is not among"},
        {"spacegroup P-1\nsymm 1\n1 0 0 0 1 0 0 0 1 0 0 0\n", "is centrosymmetric, but the count "
                                                              "is positive"},
        {"spacegroup P21/c\nmolecule 0 1\n6 symt 0 0 0 1\nsymt -2\nx y z\n-x y+1/2 -z+1/2\n"
         "symt -2\nx y z\n-x y+0.5 -z+1/2\n",
         "\"y+0.5\""},  // the last block counts; a molecule line is no command
        {"spacegroup P21/c\nsymt -2\nx y z\n", "the script ends before its 2 operator lines"},
    };
    for (const row& rw : rows) {
        const outcome r = check(rw.script);
        EXPECT_EQ(r.status, 1) << rw.script;
        EXPECT_NE(r.out.find(rw.finding), std::string::npos) << rw.script << "\n" << r.out;
    }
    EXPECT_EQ(call(dez::check_main, "check", {d + "/absent.in"}).status, 2);
    EXPECT_EQ(call(dez::check_main, "check", {}).status, 2);
    std::remove((d + "/script.in").c_str());
    rmdir(dir);
}
