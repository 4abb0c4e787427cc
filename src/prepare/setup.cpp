// `dezidero setup`: from the user's molecule files and reflection list (or the export of a
// Rietveld program, with its cell, group and wavelength) to a complete, commented script. Each
// molecule is taken as it is in its file; every rotatable bond becomes a torsion whose moving
// atoms are those of the smaller side; no parameter is written that cannot change the
// structure.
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
#include "prepare/density.hpp"
#include "prepare/import.hpp"
#include "prepare/molfile.hpp"
#include "prepare/scriptline.hpp"
#include "prepare/setup.hpp"
#include "prepare/spacegroup.hpp"

namespace dez {

namespace {

// Goes to the normal output for --help, and to the error output after an unknown option or when
// the only problems are options left out.
const char* const setup_usage =
    "usage: dezidero setup --molecule FILE[:COUNT] ... --reflections FILE [options]\n"
    "Writes a complete script for a search from molecule files and the experiment.\n"
    "\n"
    "  --molecule FILE[:COUNT]  a molecule: a CIF of a published structure (the atoms of its\n"
    "                        asymmetric unit), or a MOL2, SDF/MOL, XYZ, PDB or other file\n"
    "                        that Open Babel reads; each record of the file and each connected\n"
    "                        part of a record is one molecule, placed COUNT times (default:\n"
    "                        --z). Give it again for another file: a hydrate's drug and water\n"
    "  --reflections FILE    the Le Bail reflection list: in the layout of \"lebailf\" or\n"
    "                        \"lebailg\", or a FullProf or GSAS-II export, which is converted\n"
    "                        as `dezidero import` converts it, into the working folder\n"
    "  --phase-csv FILE      GSAS-II's phase CSV export: the cell and the space group\n"
    "  --spacegroup SYMBOL   P21/c, \"P 1 21/n 1\", C2/c, a number (14) or a number with its\n"
    "                        setting (227:2); default: the group of the export or the CIF\n"
    "  --cell A B C AL BE GA  Angstrom and degrees, six words or one quoted string;\n"
    "                        default: the cell of the export or the CIF\n"
    "  --lambda WAVELENGTH   Angstrom; default: the wavelength of the export\n"
    "  --layout fullprof|gsas  the layout of a list for \"lebailf\" or \"lebailg\" (default:\n"
    "                        told from its first line)\n"
    "  --count N             reflections to read (default: every reflection line of the file)\n"
    "  --z N                 how many times each molecule without a COUNT is placed in the\n"
    "                        asymmetric unit, Z' (default 1)\n"
    "  --keep-hydrogens      keep the hydrogen atoms (default: leave them out)\n"
    "  --torsion A-B         make the bond between the atoms labelled A and B a torsion\n"
    "  --no-torsion A-B      leave that bond fixed\n"
    "  --cut A-B             take that bond out of the bond graph (a bond to a metal, say, that\n"
    "                        closes a chelate ring), so the bonds of the ring can turn\n"
    "  --keep-amide          let amide C-N bonds turn (default: fixed, being planar)\n"
    "  --title TEXT          the script's title (default: the first molecule file's name)\n"
    "  --name STEM           the names of the result files, STEM.cif and STEM.pcr\n"
    "  --search [N]          end with a \"search\" (parallel tempering) of N evaluations\n"
    "                        (the default; N by default chosen from the number of parameters)\n"
    "  --anneal              end with three stages of \"anneal\" instead\n"
    "  --out SCRIPT          write the script there (default: standard output)\n"
    "Everything missing or contradictory is reported at once.\n";

// The values as typed. Most stay text here and are checked in setup_body, so that several faults
// can be reported together; an empty string means the option was not given. Only z starts with a
// value, since one copy of each molecule is the default.
struct options {
    std::string molecule, spacegroup, cell, lambda, reflections, layout, count,
        z = "1", title, name, out, phase_csv;
    std::vector<std::string>
        molecules;  // every --molecule, FILE or FILE:COUNT; `molecule` the first
    bool keep_h = false, keep_amide = false;
    // The search written: "anneal" (today's schedule) or "search"; search_n 0 for the default.
    bool search = false, anneal = false;
    // The parser refuses numbers below 2, so 0 cannot come from the command line and can stand for
    // the budget that default_search works out.
    long search_n = 0;
    std::vector<std::string> torsion, no_torsion, cut;
};

// Accepts a finite number that fills the whole string: "1.54" passes, while "1.54A", an empty
// string, "nan" and "inf" do not. v is written even when the answer is false, so a caller must
// look at the result before using it.
bool parse_number(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && *end == '\0' && std::isfinite(v);
}

// Returns 0 when the options are read, 2 on a usage error (with its message written).
int parse_options(int argc, char** argv, options& o, std::FILE* err) {
    // The two tables lead from an option's name to the member that takes its value. An option of
    // this first table given twice keeps its last value.
    const std::map<std::string, std::string*> with_value = {{"--spacegroup", &o.spacegroup},
                                                            {"--cell", &o.cell},
                                                            {"--lambda", &o.lambda},
                                                            {"--reflections", &o.reflections},
                                                            {"--layout", &o.layout},
                                                            {"--count", &o.count},
                                                            {"--z", &o.z},
                                                            {"--title", &o.title},
                                                            {"--name", &o.name},
                                                            {"--out", &o.out},
                                                            {"--phase-csv", &o.phase_csv}};
    // These options add up instead: each use appends one more bond or molecule file, in the order
    // given.
    const std::map<std::string, std::vector<std::string>*> lists = {{"--torsion", &o.torsion},
                                                                    {"--no-torsion", &o.no_torsion},
                                                                    {"--cut", &o.cut},
                                                                    {"--molecule", &o.molecules}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep-hydrogens") {
            o.keep_h = true;
        } else if (a == "--anneal") {
            o.anneal = true;
        } else if (a == "--search") {
            o.search = true;
            // A number of evaluations may follow.
            if (i + 1 < argc && argv[i + 1][0] != '-') {
                // A next word that does not begin with "-" has to be the number, so "--search
                // fast" is an error and not the default budget. A number too long for strtol comes
                // back as the largest long, which the upper limit refuses as well.
                char* end = nullptr;
                o.search_n = std::strtol(argv[i + 1], &end, 10);
                if (end == argv[i + 1] || *end != '\0' || o.search_n < 2 ||
                    o.search_n > 2000000000L) {
                    std::fprintf(err,
                                 "dezidero setup: --search %s: give the evaluations, a whole "
                                 "number from 2\n",
                                 argv[i + 1]);
                    return 2;
                }
                ++i;
            }
        } else if (a == "--keep-amide") {
            o.keep_amide = true;
        } else if (a == "--cell" && i + 6 < argc && [&] {
                       // Looks ahead without consuming anything. If one of the next six words is
                       // no number, the branch is not taken and --cell falls through to the
                       // options with one value, which reads the quoted form "10 11 12 90 95 90".
                       // The test i + 6 < argc comes first and keeps the look-ahead inside argv.
                       double v;
                       for (int k = 1; k <= 6; ++k)
                           if (!parse_number(argv[i + k], v)) return false;
                       return true;
                   }()) {
            // Six words, as `dezidero import` takes them.
            o.cell.clear();
            // The six words are joined with blanks into the quoted form, so setup_body has a
            // single text to scan whichever way the cell was written.
            for (int k = 1; k <= 6; ++k) o.cell += std::string(k > 1 ? " " : "") + argv[i + k];
            i += 6;
        } else if (with_value.count(a) != 0 || lists.count(a) != 0) {
            // The next word is taken as the value whatever it looks like, even when it begins with
            // "--"; only the end of the command line counts as a missing value.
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
    if (!o.molecules.empty()) o.molecule = o.molecules.front();
    // Checked after the loop, so the order of the two options does not matter. With neither of
    // them the script ends in "search", as setup_body asks only for anneal.
    if (o.search && o.anneal) {
        std::fprintf(err, "dezidero setup: --search or --anneal, not both\n");
        return 2;
    }
    return 0;
}

// Accepts whole numbers from 1 to 100000 with nothing after them. The upper limit also makes the
// conversion to int exact. On failure v keeps its old value, so a caller that only notes the
// problem can go on with its default.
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
    // The two heading lines of the FULLPROF layout are passed over unread; the GSAS layout starts
    // with its reflections.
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
        // Both formats store seven values; the fields marked with * are read but not counted by
        // sscanf. A line with text in a number's place, a short line or a blank one gives fewer
        // and ends the count, so reflections after such a line are not counted.
        if (got != 7) break;
        ++n;
    }
    return n;
}

// Tells the two layouts apart by trying the GSAS format on the first line: all seven values must
// be found. A heading line in words fails it, and so does an empty file, which then counts as
// FULLPROF. The call uses up a line, so the caller rewinds before reading on.
bool first_line_is_gsas(std::FILE* f) {
    char line[4096];
    if (std::fgets(line, sizeof line, f) == nullptr) return false;
    int h, k, l, m;
    float t, w, i;
    return std::sscanf(line, "%d %d %d %d %*f %f %f %f", &h, &k, &l, &m, &t, &w, &i) == 7;
}

// "A-B" or "A,B": two atom labels.
bool split_pair(const std::string& s, std::string& a, std::string& b) {
    // The comma is looked for first, so labels that hold a hyphen can still be written: "O1-A,C2"
    // gives "O1-A" and "C2". Without a comma the first hyphen divides the text, and "A-B-C" gives
    // "A" and "B-C". An empty label on either side is refused.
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
// Six significant digits, so 12.34567 becomes "12.3457". The cell and the wavelength are written
// into the script this way, and the messages show cells in the same form.
std::string short6(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

// Makes a file name's stem fit to name other files: the folder and the last extension go, and
// characters other than letters, digits, "-", "_" and "." become "_". "data/My drug.v2.cif" gives
// "My_drug.v2".
std::string stem_of(const std::string& path) {
    std::string s =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    // A dot in first place starts a hidden file's name and not an extension, so ".cif" stays as it
    // is and does not become empty.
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
    // Counts by symbol in a map, which already runs alphabetically. put writes one element and
    // erases it, so the loop at the end takes the front entry until nothing is left. Seven C, six
    // H and two N give "C7H6N2". Without carbon, hydrogen gets no special place and falls in
    // alphabetical order.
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

// One rotatable bond. The numbers are indices into placed_molecule::atoms, counted from 0 after
// the left-out atoms are gone; the script counts from 1, so setup_body adds 1 when it writes them.
struct torsion {
    int fixed = 0, moving = 0;  // the bond, by kept-atom number from 0: the axis runs fixed->moving
    int before = 0, after = 0;  // the outer atoms of the four that name it
    std::vector<int> moved;     // kept-atom numbers that turn (the moving end not among them)
};

// One stored molecule, shared by all its copies: the script writes its atoms once and fetches them
// again for each copy, which gets parameters of its own. A file position is recovered as the
// centroid plus the atom's coordinates, and for a linear molecule the frame has to be undone
// first.
struct placed_molecule {
    std::vector<mol_atom> atoms;  // the kept atoms, origin at the centroid
    double centroid[3] = {};      // in the file's cartesian frame
    std::vector<torsion> torsions;
    std::string formula;
    int file = 0;   // which of the files given it comes from
    int count = 1;  // how many times it is placed
    // A linear molecule (two atoms or more on one line, no torsion) is stored with its line
    // along z: the atoms are frame[0], frame[1], frame[2] components of the file's vectors, and
    // tilt and azimuth (degrees) turn z back onto the file's line as "rot_body_var y" then "z".
    bool linear = false;
    double frame[3][3] = {};
    double tilt = 0, azimuth = 0;
};

// Thrown by prepare and caught around its call in setup_body, which turns it into a message and
// status 1. It does not derive from std::exception, so setup_main would not catch it: prepare must
// stay inside that try block.
struct failure {
    std::string message;
};

// Degrees in one radian, 180 divided by pi.
constexpr double deg = 57.29577951;

// A molecule of atoms within 0.05 Angstrom of one line through its centroid, and without a
// torsion, turns about that line without a change: it is stored along z and gets two angles.
void make_linear(placed_molecule& pm) {
    // One atom has no direction at all. With a torsion the molecule can leave its line during the
    // search, so it needs the full orientation even if the file shows it straight.
    if (pm.atoms.size() < 2 || !pm.torsions.empty()) return;
    // The atom farthest from the origin gives the direction of the line, because a small
    // displacement tilts it least there. The atoms must already be centred, as the line is taken
    // to pass through the origin.
    const mol_atom* far = &pm.atoms[0];
    auto r2 = [](const mol_atom& a) { return a.x * a.x + a.y * a.y + a.z * a.z; };
    for (const mol_atom& a : pm.atoms)
        if (r2(a) > r2(*far)) far = &a;
    const double len = std::sqrt(r2(*far));
    // With every atom practically at the origin there is no direction to divide out; the molecule
    // then keeps the ordinary three angles.
    if (len < 1e-6) return;
    const double u[3] = {far->x / len, far->y / len, far->z / len};
    for (const mol_atom& a : pm.atoms) {
        // t is the atom's place along the line and (dx, dy, dz) what remains across it. The
        // squares are compared, so the limit is 0.0025. A single atom farther off leaves the
        // molecule unchanged, since nothing has been written to pm yet.
        const double t = a.x * u[0] + a.y * u[1] + a.z * u[2];
        const double dx = a.x - t * u[0], dy = a.y - t * u[1], dz = a.z - t * u[2];
        if (dx * dx + dy * dy + dz * dz > 0.05 * 0.05) return;
    }
    // An orthonormal frame with u as its third vector.
    const double helper[3] = {std::fabs(u[0]) < 0.9 ? 1.0 : 0.0, std::fabs(u[0]) < 0.9 ? 0.0 : 1.0,
                              0.0};
    // The cross product of helper and u. The helper is the x axis unless u lies within about 26
    // degrees of it (a component of 0.9 or more), and then the y axis; so the product stays longer
    // than 0.4 and the division by n1 is well conditioned.
    double e1[3] = {helper[1] * u[2] - helper[2] * u[1], helper[2] * u[0] - helper[0] * u[2],
                    helper[0] * u[1] - helper[1] * u[0]};
    const double n1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& v : e1) v /= n1;
    // u crossed with e1 is already of unit length, and e1, e2, u in this order are right-handed,
    // so the change of frame is a pure rotation and no mirror image.
    const double e2[3] = {u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2],
                          u[0] * e1[1] - u[1] * e1[0]};
    // Kept so that the check for special positions can take the atoms back to the file's axes; the
    // atoms alone no longer tell how they lay there.
    for (int i = 0; i < 3; ++i) {
        pm.frame[0][i] = e1[i];
        pm.frame[1][i] = e2[i];
        pm.frame[2][i] = u[i];
    }
    for (mol_atom& a : pm.atoms) {
        // The old coordinates are copied first, because each new component needs all three of
        // them. Afterwards z is the place along the line, and x and y are at most 0.05 Angstrom.
        const double v[3] = {a.x, a.y, a.z};
        a.x = v[0] * e1[0] + v[1] * e1[1] + v[2] * e1[2];
        a.y = v[0] * e2[0] + v[1] * e2[1] + v[2] * e2[2];
        a.z = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
    }
    // "rot_body_var y t" then "z q" take z to (-cos q sin t, sin q sin t, cos t).
    pm.linear = true;
    // Rounding can leave u[2] slightly beyond 1, where acos gives no number, hence the clamp. The
    // azimuth solves u[0] = -cos q sin t and u[1] = sin q sin t for q. For u = (1, 0, 0) the tilt
    // is 90 and the azimuth atan2(0, -1) = 180, and the formula returns (1, 0, 0).
    pm.tilt = std::acos(std::max(-1.0, std::min(1.0, u[2]))) * deg;
    pm.azimuth = std::atan2(u[1], -u[0]) * deg;
    // atan2 answers from -180 to 180, while the script's parameter runs from 0 to 360.
    if (pm.azimuth < 0) pm.azimuth += 360;
}

// The evaluations of the default "search": 150 000 times 1.65 for each parameter above 8 (or
// divided for each below), to two significant figures, from 5 000 to 2 000 000.
long default_search(int npar) {
    // Eight parameters give 150 000. Ten give 150 000 x 1.65 x 1.65 = 408 375, which is rounded to
    // 410 000. From 14 parameters on the upper limit of 2 000 000 holds, and for one parameter the
    // lower limit of 5 000.
    double n = 150000 * std::pow(1.65, npar - 8);
    n = std::min(2e6, std::max(5e3, n));
    // The power of ten of the second significant digit: for 408 375 the logarithm's whole part is
    // 5, so the unit is 10 000 and 40.8 rounds to 41 units. The limits are applied before this, so
    // n is at least 5 000 and its logarithm is well defined.
    const double unit = std::pow(10.0, std::floor(std::log10(n)) - 1);
    return static_cast<long>(std::lround(n / unit) * unit);
}

// The inverse of an upper triangular cell matrix: cartesian to fractional.
void invert_upper(const double m[3][3], double inv[3][3]) {
    // Written out by back substitution; the entries of m below the diagonal are taken as zero and
    // not read. The three diagonal entries must not be zero. The callers pass the matrix only of a
    // CIF whose cell equals the checked cell of the script.
    inv[0][0] = 1 / m[0][0];
    inv[0][1] = -m[0][1] / (m[0][0] * m[1][1]);
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / (m[0][0] * m[1][1] * m[2][2]);
    inv[1][0] = 0;
    inv[1][1] = 1 / m[1][1];
    inv[1][2] = -m[1][2] / (m[1][1] * m[2][2]);
    inv[2][0] = inv[2][1] = 0;
    inv[2][2] = 1 / m[2][2];
}

// The torsions of one molecule and its kept atoms. Throws failure on a bond option that names
// no bond or a bond that cannot turn.
placed_molecule prepare(const mol_graph& g, const options& o, std::set<std::string>& used_pairs) {
    // Works in this order: cuts, neighbour lists, choice of kept atoms, torsions, centring, linear
    // test. Bond options and neighbour lists use the atom numbers of the file's molecule, the
    // result those of the kept atoms, and number translates between them. Hydrogen atoms take part
    // in the bond graph even when they are left out of the result.
    const int n = static_cast<int>(g.atoms.size());
    std::map<std::string, int> by_label;
    for (int i = 0; i < n; ++i) by_label[g.atoms[i].label] = i;
    // False means that a label is not in this molecule, which is no error here, as another
    // molecule may have it. Pairs that are found go into used_pairs, and setup_body afterwards
    // refuses a pair that no molecule knew. a and b are set only when the answer is true.
    auto find_bond = [&](const std::string& written, int& a, int& b) {
        std::string la, lb;
        if (!split_pair(written, la, lb)) throw failure{"a bond is written A-B or A,B: " + written};
        if (by_label.count(la) == 0 || by_label.count(lb) == 0) return false;
        a = by_label[la];
        b = by_label[lb];
        used_pairs.insert(written);
        return true;
    };
    // A bond has no direction, so the two atoms are compared both ways round.
    auto same = [](const mol_bond& bd, int a, int b) {
        return (bd.a == a && bd.b == b) || (bd.a == b && bd.b == a);
    };

    // A copy, because --cut removes bonds and the graph from the file is const.
    std::vector<mol_bond> bonds = g.bonds;
    for (const std::string& written : o.cut) {
        int a, b;
        if (!find_bond(written, a, b)) continue;
        const auto it = std::find_if(bonds.begin(), bonds.end(),
                                     [&](const mol_bond& bd) { return same(bd, a, b); });
        if (it == bonds.end()) throw failure{"--cut " + written + ": the two atoms are not bonded"};
        bonds.erase(it);
    }
    // Built after the cuts, so the ring test, the sides and the neighbour counts below all see the
    // graph without the cut bonds.
    std::vector<std::vector<int>> nb(n);
    for (const mol_bond& bd : bonds) {
        nb[bd.a].push_back(bd.b);
        nb[bd.b].push_back(bd.a);
    }
    // Counts neighbours in the full graph, so the choice of torsions does not depend on
    // --keep-hydrogens here. In a chain C1-C2-C3-C4 the ends have degree 1 and the inner atoms 2,
    // so only C2-C3 has more than one at both ends.
    auto heavy_degree = [&](int i) {
        int d = 0;
        for (int j : nb[i]) d += g.atoms[j].atnumber != 1 ? 1 : 0;
        return d;
    };
    // The atoms reached from `from` without crossing the bond from-other.
    auto side = [&](int from, int other) {
        // A search with a stack of atoms still to visit; an atom is marked when it is put there,
        // so each is listed once even in a ring. The list begins with `from`.
        std::vector<char> seen(n, 0);
        std::vector<int> todo{from}, out;
        seen[from] = 1;
        while (!todo.empty()) {
            const int i = todo.back();
            todo.pop_back();
            out.push_back(i);
            for (int j : nb[i]) {
                // Only the step straight from `from` to `other` is barred. If `other` still turns
                // up in the list, a second way round exists and the bond lies in a ring; the
                // caller tests for just that.
                if (seen[j] != 0 || (i == from && j == other)) continue;
                seen[j] = 1;
                todo.push_back(j);
            }
        }
        return out;
    };
    auto kept = [&](int i) { return o.keep_h || g.atoms[i].atnumber != 1; };

    placed_molecule pm;
    // Stays -1 for an atom left out. The indices are used further down only after kept has been
    // asked, so no -1 reaches a torsion.
    std::vector<int> number(n, -1);
    for (int i = 0; i < n; ++i)
        if (kept(i)) {
            number[i] = static_cast<int>(pm.atoms.size());
            pm.atoms.push_back(g.atoms[i]);
        }
    // Happens for a part made of hydrogen atoms alone when these are left out. The return comes
    // before the centroid, which would divide by zero, and the caller passes over the empty
    // molecule.
    if (pm.atoms.empty()) return pm;

    // Bonds named by the options, stored with the smaller number first, so that "A-B" and "B-A"
    // mean the same entry.
    std::set<std::pair<int, int>> forced, dropped;
    for (const std::string& written : o.torsion) {
        int a, b;
        if (!find_bond(written, a, b)) continue;
        // The search runs over the bonds left after --cut, so asking for a torsion about a bond
        // that was also cut is an error.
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
        // --no-torsion is looked at before a forced bond is tested, so it wins when both options
        // name the same bond.
        if (dropped.count(key) != 0) continue;
        // Both sides are gathered from the whole graph, left-out atoms included; kept filters them
        // where atoms are counted or listed.
        const std::vector<int> sa = side(bd.a, bd.b), sb = side(bd.b, bd.a);
        const bool ring = std::find(sa.begin(), sa.end(), bd.b) != sa.end();
        const std::string name = g.atoms[bd.a].label + "-" + g.atoms[bd.b].label;
        // A bond to an atom left out (a hydrogen atom that a faulty file bonds to two others)
        // cannot be written as a torsion.
        if (!kept(bd.a) || !kept(bd.b)) {
            if (force) throw failure{"--torsion " + name + ": an atom of the bond is left out"};
            continue;
        }
        // In a ring neither side can turn by itself: each list would contain the other end of the
        // bond and the atoms beyond it. This holds for a forced bond too, hence an error there and
        // a silent skip otherwise.
        if (ring) {
            if (force)
                throw failure{"--torsion " + name + ": the bond lies in a ring (--cut opens one)"};
            continue;
        }
        if (!force) {
            // The chemical choice for a bond nobody named: a single bond whose two ends each have
            // another non-hydrogen neighbour and are not linear. --torsion passes over this test,
            // the amide rule and the methyl rule, but not over the checks for rings, left-out
            // atoms and sides without atoms.
            const bool rotor = bd.single && heavy_degree(bd.a) > 1 && heavy_degree(bd.b) > 1 &&
                               !g.atoms[bd.a].linear && !g.atoms[bd.b].linear;
            if (!rotor || (bd.amide && !o.keep_amide) || bd.methyl) continue;
        }
        // The axis atom itself is not counted, since a turn about the bond leaves it where it is.
        auto count_kept = [&](const std::vector<int>& s, int axis) {
            int c = 0;
            for (int i : s) c += (i != axis && kept(i)) ? 1 : 0;
            return c;
        };
        // In a chain of atoms 0 to 4 the bond 1-2 has one atom beyond 1 and two beyond 2. So ka =
        // 1 and kb = 2, side a turns, the axis runs from 2 to 1 and the moved list holds atom 0.
        const int ka = count_kept(sa, bd.a), kb = count_kept(sb, bd.b);
        // The smaller side turns; on a tie the side without the molecule's first atom.
        const bool move_b = kb < ka || (kb == ka && std::find(sb.begin(), sb.end(), 0) == sb.end());
        const int fixed = move_b ? bd.a : bd.b, moving = move_b ? bd.b : bd.a;
        const std::vector<int>& s = move_b ? sb : sa;
        // Reached, for example, by --torsion on a bond to a methyl group whose hydrogen atoms are
        // left out: nothing beyond the carbon would move, and the parameter would have no effect
        // on S.
        if ((move_b ? kb : ka) == 0) {
            if (force) throw failure{"--torsion " + name + ": no atom would turn"};
            continue;
        }
        torsion t;
        t.fixed = number[fixed];
        t.moving = number[moving];
        for (int i : s)
            if (i != moving && kept(i)) t.moved.push_back(number[i]);
        // The search returns atoms in the order of its stack; sorting puts them in the order of
        // the molecule table.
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
        // Both sides hold a kept atom by now, but the direct neighbour of an end may be a hydrogen
        // atom that is left out, and then no four atoms can name the torsion.
        if (before < 0 || after < 0) {
            if (force)
                throw failure{"--torsion " + name + ": an end of the bond has no other neighbour"};
            continue;
        }
        t.before = number[before];
        t.after = number[after];
        pm.torsions.push_back(t);
    }

    // The mean is taken over the non-hydrogen atoms, so the origin of a molecule is the same with
    // and without --keep-hydrogens.
    int heavy = 0;
    for (const mol_atom& a : pm.atoms)
        if (a.atnumber != 1) {
            pm.centroid[0] += a.x;
            pm.centroid[1] += a.y;
            pm.centroid[2] += a.z;
            ++heavy;
        }
    // A molecule of hydrogen atoms alone, kept by --keep-hydrogens, is centred on all its atoms.
    // heavy then becomes their number, as the division below needs a count above zero.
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
    // Comes last because it needs the centred coordinates and the finished list of torsions. The
    // formula does not depend on it.
    make_linear(pm);
    return pm;
}

// Gives a short range when the table is filled from 1 to its last entry without a gap; otherwise
// it lists the symbols that are there. An entry counts as filled when its first coefficient is not
// zero, the same test that setup_body applies to the atoms.
std::string elements_held() {
    std::string s;
    int upto = 0;
    while (upto + 1 < NATNUMBER && ac[upto + 1][0] != 0) ++upto;
    if (upto == NATNUMBER - 1)
        return "the elements H to " + element_symbol(upto) + " (atomic numbers 1 to " +
               std::to_string(upto) + ")";
    for (int z = 1; z < NATNUMBER; ++z)
        if (ac[z][0] != 0) {
            if (!s.empty()) s += ' ';
            s += element_symbol(z);
        }
    return s;
}

// Returns the status 1 itself, so an error exit is a single "return fail(...)".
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
    // bad_alloc derives from std::exception, so its handler has to stand first; in the other order
    // the plain message about memory would not be reached.
    try {
        return setup_body(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        return fail(err, "not enough memory");
    } catch (const std::exception& e) {
        return fail(err, e.what());
    }
}

// Runs in stages: options and reflection list, molecules, cell and group and wavelength,
// capacities, the structure program, the script's text, and last the files. Problems of the
// experiment are gathered and reported together, while a faulty molecule file or a capacity
// exceeded ends the run at once. Nothing is written to a file before the whole script is ready.
int setup_body(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Looked for before the options are parsed, so help is shown even beside an unknown or
    // incomplete option.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(setup_usage, out);
            return 0;
        }
    options o;
    if (const int status = parse_options(argc, argv, o, err); status != 0) return status;

    // The experiment. What is missing, or given twice in ways that do not agree, is collected
    // and reported in one message once everything has been looked at.
    // Only missing options make a usage error (status 2); anything else wrong, status 1.
    std::vector<std::string> problems;
    // Counts the problems that are options left out. It is compared with the size of the whole
    // list at the end, so such problems have to go through lacking and not straight into the list.
    std::size_t missing = 0;
    auto lacking = [&](const std::string& text) {
        problems.push_back(text);
        ++missing;
    };
    // Stays 1 when --z cannot be read, which lets the molecules still be looked at before the
    // problem is reported.
    int copies = 1;
    if (!parse_int(o.z, copies)) problems.push_back("--z " + o.z + ": give a whole number from 1");
    if (o.molecules.empty())
        lacking("--molecule is missing: a molecule file (CIF, MOL2, SDF, XYZ, PDB ...)");
    // convert becomes true once import_list has read the file as an export; from then on its cell,
    // group and wavelength may be used, and the list is written anew at the end. gsas chooses
    // between "lebailg" and "lebailf".
    bool gsas = false, convert = false;
    int nrefl = 0;
    std::string list_name = o.reflections;  // the name the script's reader is given
    import_options io;
    import_result conv;
    if (o.reflections.empty()) {
        lacking("--reflections is missing: the Le Bail reflection list, in the layout of "
                "\"lebailf\" or \"lebailg\" or as FullProf or GSAS-II export it");
    } else if (std::FILE* rf = std::fopen(o.reflections.c_str(), "r"); rf == nullptr) {
        problems.push_back("cannot open the reflection list " + o.reflections);
    } else {
        if (o.layout.empty())
            gsas = first_line_is_gsas(rf);
        else if (o.layout == "gsas" || o.layout == "fullprof")
            gsas = o.layout == "gsas";
        else
            problems.push_back("--layout " + o.layout + ": fullprof or gsas");
        // first_line_is_gsas may have used up the first line, and the tests that follow have to
        // begin at the top.
        std::rewind(rf);
        // An export of another program is told by its header, as the script's readers tell it.
        const bool foreign = recognise_file(rf) != foreign_layout::none;
        // A recognised export counts as having no lines of its own even if some of them would
        // scan, which sends it to the conversion below.
        nrefl = foreign ? 0 : count_reflections(rf, gsas);
        std::fclose(rf);
        // Conversion is tried for a recognised header, or when nothing could be counted and the
        // user did not state a layout. With --layout given and no foreign header, an empty count
        // is an error in that layout instead.
        if (nrefl == 0 && (o.layout.empty() || foreign)) {
            // An export of FullProf or GSAS-II: read as `dezidero import` reads it.
            io.file = o.reflections.c_str();
            // io holds bare pointers into the strings of o. It is used again near the end of the
            // function, so o.reflections and o.phase_csv must not be changed in between.
            io.phase_csv = o.phase_csv.empty() ? nullptr : o.phase_csv.c_str();
            // This first pass only reads. The converted list is written by a second call once
            // every other check has passed, so a set-up refused before then leaves no converted
            // list behind.
            io.write = false;
            try {
                conv = import_list(io, err);
                convert = true;
                // The layout and count now come from the conversion, and the script will name the
                // converted file and not the export.
                gsas = !conv.fullprof;
                nrefl = static_cast<int>(conv.count);
                list_name = conv.written;
            } catch (const import_error& e) {
                problems.push_back(o.reflections +
                                   " holds no reflection line in the layout of \"lebailf\" or "
                                   "\"lebailg\", and dezidero import does not read it either: " +
                                   e.what());
            }
        } else if (nrefl == 0) {
            problems.push_back(o.reflections + " holds no reflection line in the " +
                               (gsas ? "GSAS" : "FULLPROF") + " layout");
        }
        if (!o.phase_csv.empty() && !convert)
            problems.push_back("--phase-csv goes with a GSAS-II reflection export");
        // --count can only shorten the list: with 300 lines in the file, 200 is taken and 301
        // refused. When no reflection was found that problem is already noted, and a second
        // message would add nothing.
        if (!o.count.empty() && nrefl > 0) {
            int n = 0;
            if (!parse_int(o.count, n) || n > nrefl)
                problems.push_back("--count " + o.count + ": the file holds " +
                                   std::to_string(nrefl) + " reflection lines");
            else
                nrefl = n;
        }
        // Tested after --count has been applied, so a list that is too long can be used by asking
        // for fewer reflections.
        if (nrefl > NINTENS)
            problems.push_back(o.reflections + " holds " + std::to_string(nrefl) +
                               " reflections, and the program holds " + std::to_string(NINTENS) +
                               " (use --count)");
    }
    // Blanks get a message of their own; other characters, or too long a name, get the second one.
    // The name is passed through printable for the message only. In the script it has to stand
    // unchanged or the reader would look for another file.
    if (list_name.find_first_of(" \t") != std::string::npos)
        problems.push_back("--reflections " + printable(list_name) +
                           ": the program reads a file name up to its first blank");
    else if (!list_name.empty() && !fits_script_word(list_name, 150))
        problems.push_back("--reflections " + printable(list_name) +
                           ": a script line holds a file name of at most 150 printable "
                           "characters");

    // The molecules: each --molecule FILE[:COUNT] in turn, each record of a file and each
    // connected part of a record a molecule of its own, placed COUNT times (--z times when no
    // count is given). A file named twice is read once: its molecules are placed again.
    std::vector<molfile> files;
    // Runs parallel to files: entry f of both belongs to the same file, and so does entry f of
    // file_span. placed_molecule::file is this index.
    std::vector<std::string> file_names;
    std::vector<std::pair<int, int>> file_span;  // per file, its first molecule and how many
    std::set<std::string> used_pairs;
    std::vector<placed_molecule> mols;
    for (const std::string& given : o.molecules) {
        // The text after the last colon is a count only if it is all digits: "drug.cif:2" is the
        // file drug.cif placed twice, while a colon followed by anything else stays part of the
        // path. A count of 0 is refused and not taken as a file name.
        std::string path = given;
        int count = copies;
        if (const auto colon = given.find_last_of(':');
            colon != std::string::npos && colon > 0 && colon + 1 < given.size() &&
            given.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
            path = given.substr(0, colon);
            if (!parse_int(given.substr(colon + 1), count))
                return fail(err, "--molecule " + given +
                                     ": the count after ':' is a whole "
                                     "number from 1");
        }
        // Files are matched by the path as written. "water.mol:2" followed by "water.mol" adds the
        // default count to the first, which makes three copies with --z 1, and the molecule is
        // stored once.
        const auto seen = std::find(file_names.begin(), file_names.end(), path);
        if (seen != file_names.end()) {
            const auto [first, n] = file_span[static_cast<std::size_t>(seen - file_names.begin())];
            for (int m = first; m < first + n; ++m)
                mols[static_cast<std::size_t>(m)].count += count;
            continue;
        }
        files.push_back(read_molfile(path));
        const molfile& mf = files.back();
        if (!mf.error.empty()) return fail(err, mf.error);
        file_names.push_back(path);
        const int first = static_cast<int>(mols.size());
        try {
            for (const mol_graph& g : mf.molecules) {
                placed_molecule pm = prepare(g, o, used_pairs);
                // A part that loses all its atoms with the hydrogen atoms is passed over; it is an
                // error only if the whole file leaves nothing, as tested after the loop.
                if (pm.atoms.empty()) continue;
                pm.file = static_cast<int>(files.size()) - 1;
                pm.count = count;
                mols.push_back(std::move(pm));
            }
        } catch (const failure& f) {
            return fail(err, f.message);
        }
        if (static_cast<int>(mols.size()) == first)
            return fail(err, path + ": no atoms are left once the hydrogen atoms are left out "
                                    "(--keep-hydrogens keeps them)");
        file_span.emplace_back(first, static_cast<int>(mols.size()) - first);
    }
    // The bond options were tried on each molecule in turn, so whether a name was found nowhere is
    // known only now. A misspelt label is reported here and not silently ignored.
    for (const auto* list : {&o.torsion, &o.no_torsion, &o.cut})
        for (const std::string& written : *list)
            if (used_pairs.count(written) == 0)
                return fail(err,
                            "the bond " + written + " names atoms that the file does not hold");
    // Cell, group and wavelength: from the options, else from the reflection export (or its
    // phase export), else from the first CIF; two files that disagree are a problem to report.
    const crystal_info* cif = nullptr;
    // The crystal is taken from the first file that has one. The pointer leads into files, which
    // no longer grows at this point; a later push_back could leave it dangling.
    std::string cif_name;
    for (std::size_t f = 0; f < files.size(); ++f)
        if (files[f].crystal.known && cif == nullptr) {
            cif = &files[f].crystal;
            cif_name = file_names[f];
        }
    const std::string export_name =
        convert ? (o.phase_csv.empty() ? o.reflections : o.reflections + " and " + o.phase_csv)
                : "";
    std::string cell_from, group_from, lambda_from;
    double cell[6] = {};
    auto cell_text = [](const double* c) {
        std::string t = short6(c[0]);
        for (int i = 1; i < 6; ++i) {
            t += ' ';
            t += short6(c[i]);
        }
        return t;
    };
    if (!o.cell.empty()) {
        if (std::sscanf(o.cell.c_str(), "%lf %lf %lf %lf %lf %lf", &cell[0], &cell[1], &cell[2],
                        &cell[3], &cell[4], &cell[5]) != 6)
            problems.push_back("--cell \"" + o.cell + "\": give a b c alpha beta gamma");
        cell_from = "--cell";
    } else if (convert && conv.phase.has_cell) {
        std::copy(conv.phase.cell, conv.phase.cell + 6, cell);
        cell_from = export_name;
        // The export's cell is the one used, and the CIF serves as a check. Edges may differ by 1
        // % and angles by 1 degree: with an edge of 10 Angstrom, 10.08 in the CIF passes and 10.2
        // is reported. One message is enough, hence the break.
        if (cif != nullptr)
            for (int i = 0; i < 6; ++i)
                if (std::fabs(cell[i] - cif->cell[i]) > (i < 3 ? 0.01 * cell[i] : 1.0)) {
                    problems.push_back("the cell of " + export_name + " (" + cell_text(cell) +
                                       ") and of " + cif_name + " (" + cell_text(cif->cell) +
                                       ") differ: give --cell");
                    break;
                }
    } else if (cif != nullptr) {
        std::copy(cif->cell, cif->cell + 6, cell);
        cell_from = cif_name;
    } else {
        lacking(std::string("--cell is missing: only a CIF ") +
                (convert ? "or a reflection export with a cell (a GSAS-II export with --phase-csv)"
                         : "or a FullProf or GSAS-II export") +
                " brings its own cell");
    }
    if (!cell_from.empty()) {
        // Written as !(x > 0) so that a value that is not a number fails too. The volume is tested
        // only after this: angles of 60, 60 and 130 degrees are each allowed, but the third is
        // larger than the other two together and no cell closes.
        bool sound = true;
        for (int i = 0; i < 6; ++i)
            if (!(cell[i] > 0) || !std::isfinite(cell[i]) || (i >= 3 && cell[i] >= 180))
                sound = false;
        if (!sound)
            problems.push_back("the cell of " + cell_from +
                               ": the edges and angles must be positive, the angles below 180");
        else if (!cell_closes(cell))
            problems.push_back("the cell " + cell_text(cell) +
                               " has no volume: its angles close no parallelepiped");
    }
    // The order of precedence is the option, then the export, then the CIF; group_from follows the
    // choice, so that the script can say where the group came from.
    std::string sgtext = o.spacegroup;
    group_from = "--spacegroup";
    if (sgtext.empty() && convert && !conv.phase.spacegroup.empty()) {
        sgtext = conv.phase.spacegroup;
        group_from = export_name;
        if (cif != nullptr && !cif->spacegroup.empty()) {
            // The two groups are compared by the full symbol that resolve_group gives and not by
            // the texts of the files. A text that cannot be resolved makes no contradiction here;
            // if it is the one chosen, its error is reported below.
            const group_setup a = resolve_group(sgtext), b = resolve_group(cif->spacegroup);
            if (a.error.empty() && b.error.empty() && a.full != b.full)
                problems.push_back("the space group of " + export_name + " (" + a.full +
                                   ") and of " + cif_name + " (" + b.full +
                                   ") differ: give --spacegroup");
        }
    }
    if (sgtext.empty() && cif != nullptr && !cif->spacegroup.empty()) {
        sgtext = cif->spacegroup;
        group_from = cif_name;
    }
    group_setup grp;
    if (sgtext.empty()) {
        lacking("--spacegroup is missing: only a CIF or a reflection export with its group brings "
                "one");
    } else {
        grp = resolve_group(sgtext);
        if (!grp.error.empty()) problems.push_back(grp.error);
    }
    double lambda = 0;
    if (!o.lambda.empty()) {
        // The wavelength comes from the option or the export. A CIF is not asked for it, even when
        // it supplies the cell and the group.
        if (!parse_number(o.lambda, lambda) || lambda <= 0)
            problems.push_back("--lambda " + o.lambda + ": give the wavelength in Angstrom");
        lambda_from = "--lambda";
    } else if (convert && conv.phase.lambda > 0) {
        lambda = conv.phase.lambda;
        lambda_from = o.reflections;
    } else {
        lacking("--lambda is missing: the wavelength in Angstrom (only a reflection export that "
                "names it brings its own)");
    }
    if (!problems.empty()) {
        // A single problem is printed by itself, several as a list under their number.
        std::string m = problems.size() == 1 ? problems[0]
                                             : std::to_string(problems.size()) +
                                                   " things keep the script from being written:";
        if (problems.size() > 1)
            for (const std::string& p : problems) m += "\n  - " + p;
        fail(err, m);
        // Missing --cell and --lambda give status 2 and the usage text; with a bad --z among them
        // the status is 1 and the usage is not printed.
        const bool usage = missing == problems.size();
        if (usage) std::fputs(setup_usage, err);
        return usage ? 2 : 1;
    }

    std::set<int> elements;
    for (const placed_molecule& m : mols)
        for (const mol_atom& a : m.atoms) {
            // The range is tested first, because the atomic number is then used as an index into
            // ac. The set keeps one entry per element, and its size is compared with NATOMTYPE
            // below.
            if (a.atnumber < 1 || a.atnumber >= NATNUMBER || ac[a.atnumber][0] == 0)
                return fail(err, "the element " + element_symbol(a.atnumber) + " (atom " + a.label +
                                     ") is not in the program's scattering-factor "
                                     "table, which holds " +
                                     elements_held());
            elements.insert(a.atnumber);
        }

    // The capacities of the program.
    int natoms = 0, nplaced = 0, heavy = 0;
    for (const placed_molecule& m : mols) {
        if (static_cast<int>(m.atoms.size()) > NATINMOL)
            return fail(err, "a molecule of " + std::to_string(m.atoms.size()) +
                                 " atoms, and the program holds " + std::to_string(NATINMOL) +
                                 " in one molecule");
        // Copies count here but not in the number of stored molecules. A drug of 20 atoms placed
        // once and a water oxygen placed twice make 22 atoms and 3 placed molecules, with 2
        // stored.
        natoms += m.count * static_cast<int>(m.atoms.size());
        nplaced += m.count;
        for (const mol_atom& a : m.atoms) heavy += m.count * (a.atnumber != 1 ? 1 : 0);
    }
    if (static_cast<int>(mols.size()) > NMOL)
        return fail(err, std::to_string(mols.size()) +
                             " molecules to store (each record, each connected part and each "
                             "file named once is one), and the program holds " +
                             std::to_string(NMOL));
    if (static_cast<int>(elements.size()) > NATOMTYPE)
        return fail(err, std::to_string(elements.size()) + " elements, and the program holds " +
                             std::to_string(NATOMTYPE));
    if (natoms > NATS)
        return fail(err, std::to_string(natoms) +
                             " atoms in the asymmetric unit, and the "
                             "program holds " +
                             std::to_string(NATS));

    // The volume per non-hydrogen atom of the cell and what Z' it suggests.
    const double volume = cell_volume(cell);
    // Only a warning: an unusual density does not keep the script from being written.
    if (const std::string w = density_warning(volume, grp.order, heavy, nplaced, grp.full);
        !w.empty())
        std::fprintf(err, "dezidero setup: warning: %s\n", w.c_str());

    // The fractional centroid of each molecule where its file is a CIF of this cell: the
    // structure as published, which the script names as a vector to check.
    auto same_cell = [&](const crystal_info& c) {
        // The tolerance lets through little more than rounding, so the cell must be the CIF's own
        // or the same numbers typed again. Positions of the file are used as fractions of the
        // script's cell, and another cell would shift them.
        return c.known && std::equal(cell, cell + 6, c.cell,
                                     [](double x, double y) { return std::fabs(x - y) < 1e-6; });
    };
    // Holds only if every molecule comes from a CIF with this cell and is placed once, since a
    // file gives one position per molecule and a second copy would have none. A single exception
    // turns the published vector off for the whole script.
    bool can_publish = true;
    for (const placed_molecule& pm : mols) {
        const crystal_info& c = files[static_cast<std::size_t>(pm.file)].crystal;
        can_publish = can_publish && same_cell(c) && pm.count == 1;
    }
    // Origin directions the group leaves free: an axis every operator's rotation keeps. The
    // first molecule's coordinate along such an axis changes nothing but the origin.
    bool polar[3] = {true, true, true};
    // Column i of each rotation must be the unit vector along i. For the twofold rotation (-x, y,
    // -z) column y is (0, 1, 0) and passes, while x and z begin with -1 and fail, so only y is
    // free. In P1 all three directions stay free.
    for (const auto& op : grp.all_ops)
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < 3; ++r)
                if (op[3 * r + i] != (r == i ? 1 : 0)) polar[i] = false;

    // The structure program first, to count its lines; a torsion whose atom list would make
    // a line too long for the program is written as several statements about the same bond.
    std::vector<std::string> program, param_notes, ranges, published, names, notes;
    // p is the number of the last parameter handed out, and table that of the last atom named.
    // ranges gets one line for each step of p, and so does published when it is in use. The three
    // must move together, or a range would belong to the wrong parameter.
    int p = 0, table = 0;
    for (std::size_t m = 0; m < mols.size(); ++m)
        for (int c = 0; c < mols[m].count; ++c) {
            const placed_molecule& pm = mols[m];
            const std::string which = "molecule " + std::to_string(m) +
                                      (pm.count > 1 ? " (copy " + std::to_string(c + 1) + ")" : "");
            double frac[3] = {};
            if (can_publish) {
                const crystal_info& ci = files[static_cast<std::size_t>(pm.file)].crystal;
                double inv[3][3];
                invert_upper(ci.orth, inv);
                for (int i = 0; i < 3; ++i) {
                    // The centroid goes from cartesian to fractional coordinates, then to the
                    // origin that the script's operators use. Taking off the floor brings it into
                    // the range from 0 to 1 of the parameter: -0.25 becomes 0.75.
                    frac[i] = inv[i][0] * pm.centroid[0] + inv[i][1] * pm.centroid[1] +
                              inv[i][2] * pm.centroid[2] - grp.origin_shift[i];
                    frac[i] -= std::floor(frac[i]);
                }
            }
            // The position: three parameters, less those along a free origin direction for
            // the first molecule placed.
            std::string put = "putmol";
            std::string axes_fixed;
            int pos[3] = {};
            for (int i = 0; i < 3; ++i) {
                // Only the first copy of the first molecule is held, since one molecule is enough
                // to fix the origin. pos stays 0 for this axis, which stands for "no parameter" at
                // the end of the line. With only b free and no published position the line reads
                // "putmol 0 0.00000 0 1 0 2".
                if (m == 0 && c == 0 && polar[i]) {
                    put += " " + fixed5(can_publish ? frac[i] : 0.0);
                    axes_fixed += std::string(axes_fixed.empty() ? "" : " and ") + "abc"[i];
                    continue;
                }
                put += " 0";
                pos[i] = ++p;
                ranges.push_back("0 1");
                if (can_publish) published.push_back(fixed5(frac[i]));
            }
            for (int k : pos) put += " " + std::to_string(k);
            std::string posnote;
            for (int k : pos)
                if (k > 0) posnote += std::string(posnote.empty() ? "" : ", ") + std::to_string(k);
            // Three parameters handed out in a row can be written as a range, "4-6"; with an axis
            // held the numbers are listed, "1, 2". With all three held there is no note at all.
            if (pos[0] > 0 && pos[1] > 0 && pos[2] > 0)
                posnote = std::to_string(pos[0]) + "-" + std::to_string(pos[2]);
            if (!posnote.empty())
                param_notes.push_back(
                    posnote + ": the position of " + which + ", fractions of a, b, c" +
                    (axes_fixed.empty() ? "" : " (not " + axes_fixed + ")") + ";");
            if (!axes_fixed.empty())
                notes.push_back("The origin of " + grp.full + " is free along " + axes_fixed +
                                ": the position of " + which + " along it is fixed at " +
                                (can_publish ? "its published value" : "0") +
                                ", as any value gives the same S; the others move against it.");
            std::vector<std::string> turns, body;  // the program lines, in program order
            // The orientation: none for a single atom, tilt and azimuth of the axis (stored
            // along z) for a linear molecule, three Euler angles otherwise.
            if (pm.atoms.size() == 1) {
                // Said once for the molecule and not again for its copies, unlike the parameter
                // notes, which each copy needs.
                if (c == 0)
                    notes.push_back("Molecule " + std::to_string(m) +
                                    " is a single atom: it has no orientation to search.");
            } else if (pm.linear) {
                // Takes two numbers, k and k + 1; the second step of p follows the note. The turn
                // about y has to come before the one about z, as make_linear worked out tilt and
                // azimuth for that order.
                const int k = ++p;
                param_notes.push_back(std::to_string(k) + "-" + std::to_string(k + 1) +
                                      ": the direction of " + which +
                                      ", a line: its tilt from z and its turn about z, degrees;");
                ++p;
                for (int i = 0; i < 2; ++i) ranges.push_back("0 360");
                if (can_publish) {
                    published.push_back(fixed5(pm.tilt));
                    published.push_back(fixed5(pm.azimuth));
                }
                body.push_back("rot_body_var y " + std::to_string(k));
                body.push_back("rot_body_var z " + std::to_string(k + 1));
                if (c == 0)
                    notes.push_back("Molecule " + std::to_string(m) +
                                    " is linear: it is stored along z, and two angles give its "
                                    "direction; a turn about its own line changes nothing.");
            } else {
                const int k = ++p;
                p += 2;
                param_notes.push_back(std::to_string(k) + "-" + std::to_string(k + 2) +
                                      ": the orientation of " + which +
                                      ", degrees about z, y and z;");
                for (int i = 0; i < 3; ++i) ranges.push_back("0 360");
                // The stored coordinates keep the orientation of the file, so the published
                // structure has all three angles at zero.
                for (int i = 0; i < 3 && can_publish; ++i) published.push_back("0");
                body.push_back("rot_body_var z " + std::to_string(k));
                body.push_back("rot_body_var y " + std::to_string(k + 1));
                body.push_back("rot_body_var z " + std::to_string(k + 2));
            }
            for (const torsion& t : pm.torsions) {
                const int k = ++p;
                ranges.push_back("0 360");
                // The parameter is a turn away from the shape in the file and not the torsion
                // angle itself, so the published value is 0 whatever the angle measures.
                if (can_publish) published.push_back("0");
                param_notes.push_back(
                    std::to_string(k) + ": the torsion " + pm.atoms[t.before].label + "-" +
                    pm.atoms[t.fixed].label + "-" + pm.atoms[t.moving].label + "-" +
                    pm.atoms[t.after].label + ", degrees: " + std::to_string(t.moved.size()) +
                    (t.moved.size() == 1 ? " atom" : " atoms") + " on the side of " +
                    pm.atoms[t.moving].label + " turn;");
                // The axis atoms are written from 1, as are the atoms that turn. For the bond
                // whose axis runs from index 2 to 1 with atom 0 moving, and parameter 7, the line
                // is "rot_axis 3 2 7 1".
                const std::string head = "rot_axis " + std::to_string(t.fixed + 1) + " " +
                                         std::to_string(t.moving + 1) + " " + std::to_string(k);
                std::string line = head;
                for (int a : t.moved) {
                    const std::string w = " " + std::to_string(a + 1);
                    // A line that would pass 190 characters is closed and a new one begun with the
                    // same head. The parts share axis and parameter and name different atoms, so
                    // together they turn the group as one. The axis atoms are in no list, so the
                    // first part does not move the axis of the next.
                    if (line.size() + w.size() > 190) {
                        turns.push_back(line);
                        line = head;
                    }
                    line += w;
                }
                turns.push_back(line);
            }
            // Each copy fetches the same stored molecule and then applies its own parameters. The
            // torsions and the body's turn act about the molecule's own origin, so they stand
            // before the line that puts it in place.
            program.push_back("getmol " + std::to_string(m));
            program.insert(program.end(), turns.begin(), turns.end());
            program.insert(program.end(), body.begin(), body.end());
            program.push_back(put);
            // The names the result files give these atoms: element and place in the table.
            std::string map = which + ":";
            // table runs on over all copies in the order they are placed. A molecule with the
            // labels C1 and N1 followed by a water oxygen OW gives "C1=C1 N2=N1" and then "O3=OW".
            for (const mol_atom& a : pm.atoms)
                map += " " + element_symbol(a.atnumber) + std::to_string(++table) + "=" + a.label;
            names.push_back(map + ";");
        }
    const int npar = p;
    if (npar > NPAR)
        return fail(err, std::to_string(npar) + " parameters, and the program holds " +
                             std::to_string(NPAR));
    if (static_cast<int>(program.size()) > NPUTCMD)
        return fail(err, "the structure program needs " + std::to_string(program.size()) +
                             " lines, and the program holds " + std::to_string(NPUTCMD));

    // Atoms of a CIF on a special position: the script places each molecule on a general
    // position with every occupancy 1, which counts such an atom more than once.
    if (o.spacegroup.empty()) {
        // Looked for only when the group came from a file and not from --spacegroup. Molecules
        // from files without this cell are passed over, as their coordinates have no meaning in
        // it.
        std::string special;
        for (const placed_molecule& pm : mols) {
            const crystal_info& ci = files[static_cast<std::size_t>(pm.file)].crystal;
            if (!same_cell(ci)) continue;
            double inv[3][3];
            invert_upper(ci.orth, inv);
            for (const mol_atom& a : pm.atoms) {
                // Undoes the centring of prepare. For a linear molecule the atom's components are
                // first multiplied back onto the three frame vectors.
                double xyz[3] = {a.x + pm.centroid[0], a.y + pm.centroid[1], a.z + pm.centroid[2]};
                if (pm.linear) {  // back to the file's frame
                    for (int i = 0; i < 3; ++i)
                        xyz[i] = pm.centroid[i] + pm.frame[0][i] * a.x + pm.frame[1][i] * a.y +
                                 pm.frame[2][i] * a.z;
                }
                double f[3];
                for (int i = 0; i < 3; ++i)
                    f[i] = inv[i][0] * xyz[0] + inv[i][1] * xyz[1] + inv[i][2] * xyz[2];
                // Counts the operators that bring the atom back to itself. The identity is one of
                // them, so a general position gives 1 and anything above it is special: an atom at
                // (0, 0, 0) under (-x, -y, -z) gives 2.
                int images = 0;
                for (const auto& op : grp.all_ops) {
                    bool same = true;
                    for (int i = 0; i < 3; ++i) {
                        double d = op[3 * i] * f[0] + op[3 * i + 1] * f[1] + op[3 * i + 2] * f[2] +
                                   op[9 + i] - f[i];
                        // Whole cells are taken off, so images that differ by a lattice
                        // translation count as the same: x = 0.5 goes to -0.5, and the difference
                        // of -1 becomes 0. What remains must be under 0.001 of an edge on each
                        // axis.
                        d -= std::round(d);
                        same = same && std::fabs(d) < 1e-3;
                    }
                    images += same ? 1 : 0;
                }
                if (images > 1) special += " " + a.label;
            }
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
        o.name.empty() ? stem_of(o.out.empty() ? file_names.front() : o.out) : stem_of(o.name);
    auto base = [](const std::string& path) {
        const auto slash = path.find_last_of('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    // Compares names without their folders, so an input of the same name elsewhere counts as taken
    // too. For drug.cif without --name and --out the stem "drug" would give drug.cif again, so the
    // results are called drug_solved.cif and drug_solved.pcr.
    auto taken = [&](const std::string& name) {
        if (name == base(o.reflections) || name == base(o.out)) return true;
        for (const std::string& f : file_names)
            if (name == base(f)) return true;
        return false;
    };
    while (taken(stem + ".cif") || taken(stem + ".pcr")) stem += "_solved";
    std::string title = printable(o.title.empty() ? stem_of(file_names.front()) : o.title);
    if (title.size() > TITLELEN - 1) title.resize(TITLELEN - 1);
    std::string from;
    for (const std::string& f : file_names) from += (from.empty() ? "" : ", ") + f;
    std::string s;
    remark(s, "Written by dezidero setup from " + from + " (" + grp.full + ", " +
                  std::to_string(nplaced) +
                  (nplaced > 1 ? " molecules in the asymmetric unit)." : " molecule)."));
    remark(s, "Run it as a batch of runs from different seeds: dezidero --runs 16 SCRIPT (the "
              "summary, summary.csv and the page index.html go into a folder named after the "
              "script, with -runs), or once: dezidero < SCRIPT > report.txt.");
    remark(s, "S measures how far the calculated intensities lie from the observed ones, 0 for a "
              "perfect match. The runs that share the lowest S and one structure group found the "
              "same structure, most likely the true one; a run at a higher S or in another group "
              "is a false minimum, and a run whose shortest contact the summary marks impossible "
              "is wrong whatever its S.");
    s += "title " + title + "\n";
    remark(s, "The Le Bail intensities: " + std::to_string(nrefl) + " reflections in the " +
                  (gsas ? "GSAS" : "FULLPROF") +
                  " layout, read from the folder the program runs in");
    if (convert) {
        char factor[40];
        // Ten digits, more than the other numbers of the script, so that the remark gives the
        // factor closely enough to undo the scaling.
        std::snprintf(factor, sizeof factor, "%.10g", conv.scale);
        remark(s, list_name + " is " + o.reflections + " (" + layout_name(conv.layout) +
                      ") converted by dezidero setup as dezidero import converts it: the "
                      "intensities multiplied by " +
                      factor + ", so that the largest is 10000");
    }
    s += std::string(gsas ? "lebailg " : "lebailf ") + list_name + " " + std::to_string(nrefl) +
         "\n";
    remark(s, "The cell (Angstrom, degrees) from " + cell_from +
                  ", the wavelength (Angstrom) from " + lambda_from);
    s += "lattice";
    for (double v : cell) s += " " + short6(v);
    s += "\nlambda " + short6(lambda) + "\n";
    remark(s, "The space group from " + group_from + ", by its symbol, for the result files");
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
    // The cast to int comes before the minus sign, because the negative of an unsigned size would
    // be a huge positive number. With two operators listed and two more through the inversion
    // centre the line is "symt -2".
    s += "symt " +
         std::to_string(grp.centrosymmetric ? -static_cast<int>(grp.ops.size())
                                            : static_cast<int>(grp.ops.size())) +
         "\n";
    for (const op_text& t : grp.ops) s += t[0] + " " + t[1] + " " + t[2] + "\n";
    for (std::size_t m = 0; m < mols.size(); ++m) {
        const placed_molecule& pm = mols[m];
        remark(s, "Molecule " + std::to_string(m) + ": " + pm.formula + " from " +
                      file_names[static_cast<std::size_t>(pm.file)] + ", " +
                      std::to_string(pm.atoms.size()) +
                      (pm.atoms.size() == 1 ? " atom" : " atoms") +
                      (o.keep_h ? "" : " (hydrogen atoms left out)") + ", placed " +
                      (pm.count == 1 ? std::string("once") : std::to_string(pm.count) + " times") +
                      ": atomic number, element, cartesian X Y Z in Angstrom about the centroid "
                      "of the non-hydrogen atoms" +
                      (pm.linear ? " (its line along z)" : "") +
                      ", occupancy. The labels of the file, in order:");
        // The text starts with "# " only to make joining simple; substr(2) takes it off again, as
        // remark puts its own sign in front of each line.
        std::string labels = "#";
        for (const mol_atom& a : pm.atoms) labels += " " + a.label;
        remark(s, labels.substr(2));
        s += "molecule " + std::to_string(m) + " " + std::to_string(pm.atoms.size()) + "\n";
        for (const mol_atom& a : pm.atoms) {
            char line[160];
            std::snprintf(line, sizeof line, "%d %s %.5f %.5f %.5f 1.0000\n", a.atnumber,
                          element_symbol(a.atnumber).c_str(), a.x, a.y, a.z);
            s += line;
        }
    }
    std::string pn = "The " + std::to_string(npar) + " parameters and their ranges:";
    for (const std::string& n : param_notes) pn += " " + n;
    // Each note ends in ";" and the last one becomes the full stop. Without any parameter it is
    // the colon of the heading that is replaced.
    pn.back() = '.';
    remark(s, pn);
    for (const std::string& n : notes) remark(s, n);
    s += "params " + std::to_string(npar) + "\n";
    // One line for each parameter in the order of their numbers, which is the order in which the
    // loop above filled the list.
    for (const std::string& r : ranges) s += r + "\n";
    remark(s, "The structure program: for each molecule its torsions, its orientation, then its "
              "position");
    s += "structure " + std::to_string(natoms) + "\n";
    for (const std::string& l : program) s += l + "\n";
    s += "endstructure\n";
    std::string nm = "The result files (CIF, .pcr) name each atom by its element and its place in "
                     "the asymmetric unit; with the labels of the files:";
    for (const std::string& n : names) nm += " " + n;
    nm.back() = '.';
    remark(s, nm);
    if (can_publish) {
        // The values stand in the order of the parameter numbers, so the line can be passed to
        // enter_p as it is. Directions held because of a free origin are not among them; their
        // published value is already in the "putmol" line.
        std::string v;
        for (const std::string& x : published) v += (v.empty() ? "" : " ") + x;
        remark(s, "The structure as " + from + " has it is the vector " + v +
                      " (check it with: enter_p " + v + ")");
    }
    // "search" unless --anneal: on the Be(BTZ)2 example's script as setup writes it, 30 seeds,
    // the default search solved 24 runs at 0.19 million evaluations per solved run, the three
    // stages of "anneal" 22 at 0.51 million.
    if (!o.anneal) {
        // The budget that reached the published structure in about four runs of five in the
        // measured examples (8 parameters 150 000 evaluations, 10 parameters 400 000): a
        // factor 1.65 for each parameter, rounded to two figures, from 5 000 to 2 000 000.
        long n = o.search_n;
        // A zero means that --search gave no number or was not given at all, and the budget then
        // follows from the number of parameters.
        if (n == 0) n = default_search(npar);
        remark(s, "The search: \"search\" (parallel tempering) of " + std::to_string(n) +
                      " evaluations from a random start" +
                      (o.search_n == 0 ? ", chosen for " + std::to_string(npar) +
                                             " parameters (--search N sets another)"
                                       : std::string()) +
                      ".");
        s += "random\nsearch " + std::to_string(n) + "\n";
    } else {
        // The schedule: the first stage as the examples' searches measured it, 1250 trials per
        // temperature for each parameter; then a stage that draws one parameter at a time anew
        // over its range, and a polish.
        const int trials = std::max(500, (npar * 1250 + 250) / 500 * 500);
        // Whole-number division rounds to the nearest 500, with 500 as the least. Nine parameters
        // give 2250 + 250 = 2500 trials here and 11250 + 250 = 11500 in the first stage; ten give
        // 2500 and 12500.
        const int later = std::max(500, (npar * 250 + 250) / 500 * 500);
        remark(s,
               "The search: " + std::to_string(trials) +
                   " trials per temperature from T=1 down to 0.003, all parameters moved at once; "
                   "then one parameter at a time drawn anew over its range; then a polish. Each "
                   "stage starts from the best vector of the one before. Run the script a few "
                   "times and keep the run with the lowest S.");
        // The second stage switches to another algorithm, so the first setting has to be named
        // again before the polish. "random" stands only before the first stage; a second one would
        // throw away the vector the next stage is to start from.
        s += "algorithm 1 3\nrandom\n";
        s += "anneal 1 0.85 " + std::to_string(trials) + " 0.003\n";
        s += "algorithm 2 1\n";
        s += "anneal 0.01 0.5 " + std::to_string(later) + " 0.001\n";
        s += "algorithm 1 3\n";
        s += "anneal 0.002 0.5 " + std::to_string(later) + " 0.0005\n";
    }
    remark(s, "Observed against calculated intensities, and the result files");
    s += "pattern\ncif " + stem + ".cif\nfullprofpcr " + stem + ".pcr\nend\n";

    const std::string counts = std::to_string(nplaced) +
                               (nplaced == 1 ? " molecule" : " molecules") + " (" +
                               std::to_string(mols.size()) + " stored), " + std::to_string(npar) +
                               " parameters, " + std::to_string(natoms) + " atoms";
    // The converted reflection list, written as dezidero import writes it.
    if (convert) {
        // The same import as before, now writing its file. It runs after the checks of the
        // capacities and before the script goes out, so if it fails no script is left that names a
        // list which is not there.
        io.write = true;
        try {
            import_list(io, err);
        } catch (const import_error& e) {
            return fail(err, o.reflections + ": " + e.what());
        }
        std::fprintf(err,
                     "dezidero setup: converted %s (%s) as dezidero import converts it, to %s\n",
                     o.reflections.c_str(), layout_name(conv.layout), conv.written.c_str());
    }
    // The script alone goes to the normal output and the closing message to the error output, so
    // the output can be redirected straight into a file.
    if (o.out.empty()) {
        std::fputs(s.c_str(), out);
        std::fprintf(err, "dezidero setup: wrote the script: %s\n", counts.c_str());
        return 0;
    }
    // The script never replaces an input file.
    struct stat so {
    }, si{};
    // Files are compared by device and inode and not by name, so "./drug.cif" and "drug.cif", or
    // two links to one file, are recognised as the same. If the output does not exist yet there is
    // nothing to compare.
    std::vector<std::string> inputs = file_names;
    inputs.push_back(o.reflections);
    if (::stat(o.out.c_str(), &so) == 0)
        for (const std::string& in : inputs)
            if (::stat(in.c_str(), &si) == 0 && si.st_dev == so.st_dev && si.st_ino == so.st_ino)
                return fail(err, "--out " + o.out + " is an input file");
    // Written as every result file is: an earlier script of the name stays whole until the new
    // one is, and a failure (a full disk, say) names its cause.
    const auto scratch = std::make_unique<run>();
    try {
        result_file f = open_result(*scratch, "--out", o.out.c_str());
        // The script is passed as an argument and not as the format, so a percent sign in a title
        // or a file name is written as it is.
        put(f, "%s", s.c_str());
        close_result(f);
    } catch (const fatal_error& e) {
        return fail(err, e.what());
    }
    std::fprintf(err, "dezidero setup: wrote %s: %s\n", o.out.c_str(), counts.c_str());
    return 0;
}

}  // namespace dez
