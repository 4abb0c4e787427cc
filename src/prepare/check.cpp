// `dezidero check SCRIPT`: reads a script's "spacegroup" and its last "symt" or "symm" block the
// way the program reads them, and says whether the operators form a group, whether they match
// the symbol, whether an inversion or the centring seems to be missing, and which operator
// texts say something other than they seem to. The script is only read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/run.hpp"
#include "experiment/operator_text.hpp"
#include "experiment/symmetry.hpp"
#include "prepare/check.hpp"
#include "prepare/density.hpp"
#include "prepare/spacegroup.hpp"

namespace dez {

namespace {

struct script_ops {
    std::string symbol;
    bool have_symbol = false;
    std::string command;  // "symt" or "symm", "" when the script has neither
    int count = 0;
    bool centrosymmetric = false;
    std::vector<op_numbers> ops;
    std::vector<op_text> texts;
    bool comma = false;  // a "symt" line with a comma: the program stops there
    int short_lines = 0;
    bool have_cell = false;
    double cell[6] = {};
    int heavy_in[NMOL] = {};  // non-hydrogen atoms of each stored molecule
    int placed = 0;           // "putmol" statements of the structure program
    int heavy = 0;            // the non-hydrogen atoms they place
};

// Reads the script as the command loop does: a line at a time (199 characters at most), the
// data lines of the commands that read their own skipped.
bool read_script(std::FILE* f, script_ops& s) {
    auto run_scratch = std::make_unique<run>();
    run_scratch->out = std::fopen("/dev/null", "w");
    if (run_scratch->out == nullptr) return false;
    char line[LINELEN];
    auto next = [&]() {
        if (std::fgets(line, LINELEN, f) == nullptr) return false;
        line[std::strcspn(line, "\n")] = '\0';
        return true;
    };
    auto starts = [&](const char* k) { return std::strncmp(line, k, std::strlen(k)) == 0; };
    auto count_at = [&](std::size_t off) {
        return std::strlen(line) > off ? std::atoi(line + off) : 0;
    };
    while (next()) {
        if (starts("end")) break;
        if (starts("spacegroup")) {
            s.symbol = std::strlen(line) > 11 ? line + 11 : "";
            s.have_symbol = true;
        } else if (starts("symm") || starts("symt")) {
            const bool text = starts("symt");
            const int n = count_at(4);
            s.command = text ? "symt" : "symm";
            s.count = n;
            s.centrosymmetric = n <= 0;
            s.ops.clear();
            s.texts.clear();
            s.comma = false;
            s.short_lines = 0;
            for (int k = 0; k < (n < 0 ? -n : n) && k < NSYM && next(); ++k) {
                op_numbers op{};
                if (text) {
                    if (std::strchr(line, ',') != nullptr) s.comma = true;
                    char w[3][LINELEN] = {};
                    if (std::sscanf(line, "%199s %199s %199s", w[0], w[1], w[2]) != 3)
                        ++s.short_lines;
                    op_text t{w[0], w[1], w[2]};
                    for (int i = 0; i < 3; ++i) {
                        int coef[3];
                        rot_parse(w[i], coef);
                        for (int j = 0; j < 3; ++j) op[3 * i + j] = coef[j];
                        op[9 + i] = trans_parse(*run_scratch, w[i]);
                    }
                    s.texts.push_back(t);
                } else {
                    float v[12] = {};
                    if (std::sscanf(line, "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1],
                                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                                    &v[11]) != 12)
                        ++s.short_lines;
                    for (int i = 0; i < 12; ++i) op[i] = v[i];
                }
                s.ops.push_back(op);
            }
        } else if (starts("lattice")) {
            s.have_cell = std::sscanf(line + 7, "%lf %lf %lf %lf %lf %lf", &s.cell[0], &s.cell[1],
                                      &s.cell[2], &s.cell[3], &s.cell[4], &s.cell[5]) == 6;
        } else if (starts("molecule")) {
            int num = 0, m = 0;
            std::sscanf(line + 8, "%d %d", &num, &m);
            int heavy = 0;
            for (int k = 0; k < m && next(); ++k) {
                int z = 0;
                if (std::sscanf(line, "%d", &z) == 1 && z != 1) ++heavy;
            }
            if (num >= 0 && num < NMOL) s.heavy_in[num] = heavy;
        } else if (starts("params")) {
            const int m = count_at(7);
            for (int k = 0; k < m && next(); ++k) {
            }
        } else if (starts("structure")) {
            s.placed = s.heavy = 0;
            int mol = -1;
            for (int k = 0; k < NPUTCMD && next(); ++k) {
                if (std::strncmp(line, "endstructure", 12) == 0) break;
                if (std::strncmp(line, "getmol", 6) == 0) mol = std::atoi(line + 6);
                if (std::strncmp(line, "putmol", 6) == 0 && mol >= 0 && mol < NMOL) {
                    ++s.placed;
                    s.heavy += s.heavy_in[mol];
                }
            }
        }
    }
    std::fclose(run_scratch->out);
    return true;
}

// Bytes of a script that check reads.
constexpr std::size_t CHECK_BYTES = std::size_t{16} << 20;

const char* const check_usage =
    "usage: dezidero check SCRIPT\n"
    "Reads the script's \"spacegroup\" and operators (its last \"symt\" or \"symm\" block) and\n"
    "says whether they form a group, whether they match the symbol, whether an inversion or\n"
    "the centring seems to be missing, which operator texts the program reads otherwise than\n"
    "they look, and whether the cell's volume per non-hydrogen atom fits the molecules placed.\n"
    "The script is not changed. Exit status 0: nothing found, 1: something\n"
    "found, 2: the script cannot be read.\n";

int check_body(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace

// What a library throws, and memory that runs out, ends the check with its cause and status 2.
int check_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    try {
        return check_body(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        std::fputs("dezidero check: not enough memory\n", err);
    } catch (const std::exception& e) {
        std::fprintf(err, "dezidero check: %s\n", e.what());
    }
    return 2;
}

namespace {

int check_body(int argc, char** argv, std::FILE* out, std::FILE* err) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(check_usage, out);
        return 0;
    }
    if (argc != 2) {
        std::fputs(check_usage, err);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "r");
    if (f == nullptr) {
        std::fprintf(err, "dezidero check: cannot open %s\n", argv[1]);
        return 2;
    }
    // The script is read whole first, up to a bound far above any script the program can
    // run, so that an endless source (/dev/zero, a pipe that never ends) is refused.
    std::string script(CHECK_BYTES + 1, '\0');
    script.resize(std::fread(script.data(), 1, script.size(), f));
    const bool unread = std::ferror(f) != 0;
    std::fclose(f);
    if (script.size() > CHECK_BYTES) {
        std::fprintf(err, "dezidero check: %s is larger than %zu MiB: not a script\n", argv[1],
                     CHECK_BYTES >> 20);
        return 2;
    }
    script_ops s;
    bool ok = !unread;
    if (ok && !script.empty()) {
        std::FILE* m = fmemopen(script.data(), script.size(), "r");
        ok = m != nullptr && read_script(m, s);
        if (m != nullptr) std::fclose(m);
    }
    if (!ok) {
        std::fprintf(err, "dezidero check: cannot read %s\n", argv[1]);
        return 2;
    }

    int problems = 0;
    auto problem = [&](const std::string& text) {
        std::fprintf(out, "- %s\n", text.c_str());
        ++problems;
    };
    std::fprintf(out, "%s\n", argv[1]);
    if (s.command.empty()) {
        problem("the script gives no operators (\"symt\" or \"symm\")");
        return 1;
    }
    const int n = s.count < 0 ? -s.count : s.count;
    std::fprintf(out, "space group \"%s\"; %s %d: %d operator%s%s\n", s.symbol.c_str(),
                 s.command.c_str(), s.count, n, n == 1 ? "" : "s",
                 s.centrosymmetric ? ", each with its inversion partner through the origin" : "");
    if (n > NSYM) problem("more than " + std::to_string(NSYM) + " operators: the program stops");
    if (s.comma)
        problem("an operator line holds a comma: the program stops there (\"I don't want commas "
                "in the symmetry specifiers!\")");
    if (static_cast<int>(s.ops.size()) < n && n <= NSYM)
        problem("the script ends before its " + std::to_string(n) + " operator lines");
    if (s.short_lines > 0)
        problem(std::to_string(s.short_lines) + " operator line" +
                (s.short_lines == 1 ? " holds" : "s hold") +
                " fewer values than an operator needs");
    for (std::size_t k = 0; k < s.texts.size(); ++k)
        for (int i = 0; i < 3; ++i)
            for (const std::string& odd : operator_text_oddities(s.texts[k][i].c_str()))
                problem("operator " + std::to_string(k + 1) + ", \"" + s.texts[k][i] +
                        "\": " + odd);

    const group_check g = check_group(s.ops, s.centrosymmetric, s.symbol);
    std::fprintf(out, "the operators %s", g.closed ? "form a group" : "do not form a group");
    if (!g.matched.empty() && g.closed) std::fprintf(out, ": %s", g.matched.c_str());
    std::fprintf(out, "\n");
    for (const std::string& note : g.notes) problem(note);
    // How densely the molecules that the structure program places fill the cell.
    if (s.have_cell && s.placed > 0 && s.heavy > 0) {
        const int order = static_cast<int>(s.ops.size()) * (s.centrosymmetric ? 2 : 1);
        const double volume = cell_volume(s.cell);
        std::fprintf(out,
                     "%.1f A^3 per non-hydrogen atom: %d placed in the asymmetric unit by %d "
                     "\"putmol\", %d operators\n",
                     volume_per_atom(volume, order, s.heavy), s.heavy, s.placed, order);
        const std::string w = density_warning(volume, order, s.heavy, s.placed,
                                              g.matched.empty() ? s.symbol : g.matched);
        if (!w.empty()) problem(w);
    }
    std::fprintf(out, problems == 0 ? "nothing found\n" : "%d thing%s found\n", problems,
                 problems == 1 ? "" : "s");
    return problems == 0 ? 0 : 1;
}

}  // namespace

}  // namespace dez
