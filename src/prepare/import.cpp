/*
 * Converts a reflection list from another program into a table for this one and prints the script
 * lines that load it. import_main parses the options and hands them to do_import, which calls
 * import_list for the data and then composes the script from its result. import_list gets the
 * lines through read_foreign, where one of four readers turns them into phases of reflections; it
 * then picks a phase, applies the overrides, filters, sorts, scales and writes. Input that cannot
 * be used ends in refuse, whose exception import_main turns into a message and exit status 1.
 */
#include "prepare/import.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/errout.hpp"
#include "core/numbers.hpp"
#include "core/run.hpp"
#include "output/outfile.hpp"
#include "prepare/scriptline.hpp"

namespace dez {

namespace {

// Being noreturn, it may end a function that has a value to return, as in read_foreign and
// choose_phase. It throws, so a caller that holds an open FILE* must close it first.
[[noreturn]] void refuse(const std::string& msg) { throw import_error(msg); }

// The carriage return is in the set so that lines ended by CR LF compare and parse like the
// others.
std::string strip(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool is_blank_line(const std::string& s) { return strip(s).empty(); }

// Succeeds only if the whole text is one finite number: "1.54A" fails on the letter left over,
// "nan" and "inf" fail on isfinite. v may be overwritten even when the result is false.
bool to_double(const std::string& text, double& v) {
    const std::string s = strip(text);
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value would
    // fail a good number.
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(v);
}

// Unlike to_double it leaves v untouched on failure, which read_gsas2_csv relies on to keep a
// default number. "3.0" is refused, and the bounds keep the cast to int exact.
bool to_int(const std::string& text, int& v) {
    const std::string s = strip(text);
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || x < -1000000 || x > 1000000) return false;
    v = static_cast<int>(x);
    return true;
}

std::string line_ref(std::size_t i) { return "line " + std::to_string(i + 1); }

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Fields of a comma-separated line; double quotes around a field are dropped.
std::vector<std::string> split_csv(const std::string& line) {
    // Returns at least one field, even for an empty line, so callers may read f[0] unchecked. A
    // comma inside quotes does not split: "a, b",2 gives the two fields a, b and 2. A trailing
    // comma adds an empty field.
    std::vector<std::string> f;
    std::string cur;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted) {
            f.push_back(strip(cur));
            cur.clear();
        } else
            cur.push_back(c);
    }
    f.push_back(strip(cur));
    return f;
}

// The numbers that follow `key` in `line`, at most `n` of them.
std::vector<double> numbers_after(const std::string& line, const char* key, std::size_t n) {
    std::vector<double> v;
    const std::size_t p = line.find(key);
    if (p == std::string::npos) return v;
    for (const std::string& w : split_blanks(line.substr(p + std::strlen(key)))) {
        double x;
        // Stops at the first word that is not a number, so fewer than n values can come back;
        // callers test the size.
        if (v.size() == n || !to_double(w, x)) break;
        v.push_back(x);
    }
    return v;
}

// The only way a cell gets from a list's header into the phase: all six values or a refusal, so
// has_cell is not set for a partly filled cell.
void take_cell(imported_phase& ph, const std::vector<double>& c, const std::string& where) {
    if (c.size() != 6) refuse(where + ": CELL: is not followed by six numbers");
    std::copy(c.begin(), c.end(), ph.cell);
    ph.has_cell = true;
}

// FullProf's Le Bail phase file: a line with the phase name, wavelength and cell, a line with
// the count and the space group, then rows h k l Mult I sigma(I) 2theta FWHM.
imported_list read_fullprof_phase(const std::vector<std::string>& lines) {
    // Needs at least two lines, since both header lines are read by index.
    imported_list list;
    list.layout = foreign_layout::fullprof_phase;
    imported_phase ph;
    const std::string& first = lines[0];
    {
        std::size_t p = first.find("Phase No:");
        const std::size_t lam = first.find("Lambda:");
        if (p != std::string::npos && lam != std::string::npos && lam > p) {
            // The 9 is the length of "Phase No:". From "Phase No: 1 Quartz low Lambda: 1.54" the
            // words are 1, Quartz and low; the leading number is dropped and the name becomes
            // "Quartz low", with runs of blanks reduced to one.
            std::vector<std::string> w = split_blanks(first.substr(p + 9, lam - p - 9));
            int num;
            if (!w.empty() && to_int(w[0], num)) w.erase(w.begin());
            std::string name;
            for (const std::string& s : w) name += (name.empty() ? "" : " ") + s;
            ph.name = name;
        }
        const std::vector<double> l = numbers_after(first, "Lambda:", 1);
        // A missing or non-positive wavelength is tolerated here, as --lambda can supply it,
        // whereas the cell in the next step is compulsory for this layout.
        if (l.size() == 1 && l[0] > 0) ph.lambda = l[0];
        take_cell(ph, numbers_after(first, "CELL:", 6), line_ref(0));
    }
    const std::string& second = lines[1];
    int count = -1;
    {
        const std::vector<std::string> w = split_blanks(second);
        if (w.empty() || !to_int(w[0], count))
            refuse(line_ref(1) + ": the reflection count is not the first word");
        const std::size_t p = second.find("SPGr:");
        const std::size_t e = second.find("<--");
        // The symbol follows the five characters of "SPGr:" and ends before "<--", or at the end
        // of the line without that mark: "SPGr: P 21/c <--" gives "P 21/c".
        ph.spacegroup = strip(
            second.substr(p + 5, e == std::string::npos || e < p ? std::string::npos : e - p - 5));
    }
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (is_blank_line(lines[i])) continue;
        const std::vector<std::string> w = split_blanks(lines[i]);
        imported_reflection rf;
        // sigma(I) is parsed only to check the row and is then discarded. The row has no d column,
        // so d is left for import_list to derive from the wavelength.
        double sig;
        // Words past the eighth are ignored. The order of the tests is the order of the columns,
        // and one failure refuses the whole file rather than skipping the row.
        if (w.size() < 8 || !to_int(w[0], rf.h) || !to_int(w[1], rf.k) || !to_int(w[2], rf.l) ||
            !to_int(w[3], rf.mult) || !to_double(w[4], rf.intensity) || !to_double(w[5], sig) ||
            !to_double(w[6], rf.twotheta) || !to_double(w[7], rf.fwhm))
            refuse(line_ref(i) + ": not a reflection row h k l Mult I sigma(I) 2theta FWHM: " +
                   quote(strip(lines[i])));
        ph.refl.push_back(rf);
    }
    // A wrong count is only noted, because the rows themselves have all been read and checked; the
    // number written later comes from the rows kept.
    if (count != static_cast<int>(ph.refl.size()))
        list.notes.push_back("the header announces " + std::to_string(count) +
                             " reflections, the file holds " + std::to_string(ph.refl.size()));
    list.phases.push_back(ph);
    return list;
}

// FullProf's list written with Hkl=1: per phase three header lines, then rows in fixed-width
// fields that can touch, so each field is cut out by its columns.
constexpr int hkl_fields = 11;
// Order and count must match hkl_names and the indexes into v in read_hkl_block. The widths add up
// to column positions: Code is columns 1 to 3, h 4 to 7, k 8 to 11, and D(A) starts after 3 + 4 +
// 4 + 4 + 6 = 21 characters, at column 22.
const int hkl_width[hkl_fields] = {3, 4, 4, 4, 6, 10, 10, 10, 9, 9, 9};
const char* const hkl_names[hkl_fields] = {"Code", "h",  "k",    "l",     "Mult", "D(A)",
                                           "2T",   "HW", "Iobs", "Icalc", "io-ic"};

// Takes i at a header line and leaves it at the next line holding "Pattern#" or at the end. It
// moves on by at least the three header lines, so the loop in read_fullprof_hkl comes to an end.
imported_phase read_hkl_block(const std::vector<std::string>& lines, std::size_t& i,
                              imported_list& list) {
    imported_phase ph;
    const std::string& head = lines[i];
    int announced = -1;
    {
        const std::size_t p = head.find("Phase No.:");
        std::vector<std::string> w =
            split_blanks(p == std::string::npos ? std::string() : head.substr(p + 10));
        int num;
        if (!w.empty() && to_int(w[0], num)) w.erase(w.begin());
        // The word starting with "reflections" marks the end of the name, and a whole number just
        // before it is the count. "Phase No.: 1 Quartz 120 reflections" gives r = 2, announced =
        // 120, end = 1 and the name "Quartz". Without that word the name stays empty and announced
        // stays -1.
        std::size_t r = 0;
        while (r < w.size() && w[r].rfind("reflections", 0) != 0) ++r;
        std::size_t end = r;
        if (r < w.size() && r > 0 && to_int(w[r - 1], announced)) end = r - 1;
        for (std::size_t k = 0; k < end && r < w.size(); ++k)
            ph.name += (ph.name.empty() ? "" : " ") + w[k];
    }
    // Both further header lines are read by index below, so they must exist.
    if (i + 2 >= lines.size()) refuse(line_ref(i) + ": the header ends before the column names");
    const std::string& sg = lines[i + 1];
    {
        const std::size_t p = sg.find("SPGR:");
        const std::size_t semi = sg.find(';', p);
        if (p != std::string::npos)
            ph.spacegroup = strip(
                sg.substr(p + 5, semi == std::string::npos ? std::string::npos : semi - p - 5));
        // The cell is optional in this layout, but once "CELL:" appears it must be followed by six
        // numbers.
        if (sg.find("CELL:") != std::string::npos)
            take_cell(ph, numbers_after(sg, "CELL:", 6), line_ref(i + 1));
    }
    const std::vector<std::string> names = split_blanks(lines[i + 2]);
    // The rows are cut by position, with nothing in them to show a shift, so the names must agree
    // one by one before the widths can be applied.
    bool same = names.size() == hkl_fields;
    for (int f = 0; same && f < hkl_fields; ++f) same = names[f] == hkl_names[f];
    if (!same)
        refuse(line_ref(i + 2) +
               ": the column names are not Code h k l Mult D(A) 2T HW Iobs Icalc io-ic, so the "
               "fixed-width fields of the rows are not known");
    i += 3;
    for (; i < lines.size() && lines[i].find("Pattern#") == std::string::npos; ++i) {
        if (is_blank_line(lines[i])) continue;
        const std::string& row = lines[i];
        double v[hkl_fields] = {};
        std::size_t at = 0;
        // The fields up to Iobs are needed; Icalc and io-ic are checked when present.
        for (int f = 0; f < hkl_fields; ++f) {
            const std::size_t w = static_cast<std::size_t>(hkl_width[f]);
            // Index 8 is Iobs. A row may end after it, and the values not read stay 0; a shorter
            // row goes on with an empty field and is refused below.
            if (at >= row.size() && f > 8) break;
            const std::string field = at < row.size() ? row.substr(at, w) : std::string();
            // The message counts columns from 1, as an editor does: with at = 3 and w = 4 it names
            // columns 4 to 7.
            if (!to_double(field, v[f]))
                refuse(line_ref(i) + ": columns " + std::to_string(at + 1) + " to " +
                       std::to_string(at + w) + " should hold " + hkl_names[f] + " but hold " +
                       quote(field));
            at += w;
        }
        imported_reflection rf;
        rf.h = static_cast<int>(v[1]);
        rf.k = static_cast<int>(v[2]);
        rf.l = static_cast<int>(v[3]);
        rf.mult = static_cast<int>(v[4]);
        // All fields were read as floating-point numbers, so the cast could hide a fraction: 1.5
        // becomes 1, which differs from the 1.5 read, and the row is refused.
        if (rf.h != v[1] || rf.k != v[2] || rf.l != v[3] || rf.mult != v[4])
            refuse(line_ref(i) + ": h, k, l or Mult is not a whole number");
        rf.d = v[5];
        rf.twotheta = v[6];
        rf.fwhm = v[7];
        rf.intensity = v[8];
        ph.refl.push_back(rf);
    }
    double top = 0;
    for (const imported_reflection& rf : ph.refl) top = std::max(top, rf.twotheta);
    // No diffraction angle exceeds 180 degrees, so one larger value marks the column as times of
    // flight. The test runs for each block read, so such a phase stops the import even when
    // another phase was asked for.
    if (top > 180) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", top);
        refuse("the 2T column of phase " + quote(ph.name) + " holds values up to " + buf +
               ": times of flight, not angles; a time-of-flight list cannot be imported, since "
               "the program works in degrees 2theta");
    }
    // A negative count means the header gave none, and then there is nothing to compare.
    if (announced >= 0 && announced != static_cast<int>(ph.refl.size()))
        list.notes.push_back("phase " + quote(ph.name) + ": the header announces " +
                             std::to_string(announced) + " reflections, the file holds " +
                             std::to_string(ph.refl.size()));
    return ph;
}

imported_list read_fullprof_hkl(const std::vector<std::string>& lines) {
    imported_list list;
    list.layout = foreign_layout::fullprof_hkl;
    std::size_t i = 0;
    // read_hkl_block consumes everything up to the next header, blank lines included, so the other
    // two branches only see lines that stand before the first header.
    while (i < lines.size()) {
        if (lines[i].find("Pattern#") != std::string::npos)
            list.phases.push_back(read_hkl_block(lines, i, list));
        else if (is_blank_line(lines[i]))
            ++i;
        else
            refuse(line_ref(i) + ": neither a reflection row nor a phase header");
    }
    return list;
}

// Positions of the columns GSAS-II names in a header, by name.
struct gsas_columns {
    // Each member is a zero-based field index, with -1 for a column the header does not have. Both
    // GSAS-II readers use the struct, so they accept the columns in whatever order the header
    // lists them.
    int h = -1, k = -1, l = -1, d = -1, tth = -1, fobs = -1, mult = -1, fwhm = -1, phase = -1;
    // Fills the positions from the header fields; if a name occurs twice, the later column counts.
    // Only d and the phase number may be absent: a missing d can be computed, and a missing phase
    // number is replaced by the order of the tables.
    void find(const std::vector<std::string>& names, const std::string& where) {
        for (std::size_t c = 0; c < names.size(); ++c) {
            const std::string& n = names[c];
            const int ci = static_cast<int>(c);
            if (n == "h") h = ci;
            if (n == "k") k = ci;
            if (n == "l") l = ci;
            if (n == "d-sp") d = ci;
            if (n == "2-theta") tth = ci;
            if (n == "F_obs") fobs = ci;
            if (n == "mult") mult = ci;
            if (n == "FWHM") fwhm = ci;
            if (n == "phase #") phase = ci;
        }
        if (h < 0 || k < 0 || l < 0 || tth < 0 || fobs < 0 || mult < 0 || fwhm < 0)
            refuse(where + ": the header lacks one of the columns h, k, l, 2-theta, F_obs, mult, "
                           "FWHM");
    }
    // The highest index in use. One size test against it in row() covers every field access there:
    // with a last index of 9, a row needs at least 10 fields.
    int last() const { return std::max({h, k, l, d, tth, fobs, mult, fwhm, phase}); }
    // Call it only after find(), which makes sure that the compulsory positions are not -1. An
    // absent d column is skipped, and the phase number is left to read_gsas2_csv, which needs it
    // to choose the phase.
    imported_reflection row(const std::vector<std::string>& f, const std::string& where) const {
        imported_reflection rf;
        if (static_cast<int>(f.size()) <= last() || !to_int(f[static_cast<std::size_t>(h)], rf.h) ||
            !to_int(f[static_cast<std::size_t>(k)], rf.k) ||
            !to_int(f[static_cast<std::size_t>(l)], rf.l) ||
            !to_int(f[static_cast<std::size_t>(mult)], rf.mult) ||
            !to_double(f[static_cast<std::size_t>(tth)], rf.twotheta) ||
            !to_double(f[static_cast<std::size_t>(fobs)], rf.intensity) ||
            !to_double(f[static_cast<std::size_t>(fwhm)], rf.fwhm) ||
            (d >= 0 && !to_double(f[static_cast<std::size_t>(d)], rf.d)))
            refuse(where + ": not a reflection row of the columns named in the header");
        return rf;
    }
};

imported_list read_gsas2_csv(const std::vector<std::string>& lines) {
    imported_list list;
    list.layout = foreign_layout::gsas2_csv;
    // Runs parallel to list.phases: the position of a number here is the index of its phase there.
    std::vector<int> numbers;  // GSAS-II's phase number of each phase
    std::size_t i = 1;
    // Looks for the table of phases and skips everything before it. If there is none, i reaches
    // the end, the reflection loop does not run, and choose_phase refuses the empty list.
    for (; i < lines.size(); ++i) {
        const std::vector<std::string> f = split_csv(lines[i]);
        if (!f.empty() && f[0] == "Phase name") {
            // A blank line ends the table; i stays there, and the reflection loop goes on from
            // that line.
            for (++i; i < lines.size() && !is_blank_line(lines[i]); ++i) {
                const std::vector<std::string> p = split_csv(lines[i]);
                // The default is the position counted from 0. It survives when the second field is
                // missing or is not a whole number, because to_int then leaves it alone.
                int num = static_cast<int>(numbers.size());
                if (p.size() >= 2) to_int(p[1], num);
                imported_phase ph;
                ph.name = p[0];
                list.phases.push_back(ph);
                numbers.push_back(num);
            }
            break;
        }
    }
    // Counts the column headers met, from 0. Without a "phase #" column it is the index of the
    // phase, so the first table belongs to the first phase listed.
    int block = -1;
    gsas_columns cols;
    bool header = false;
    for (; i < lines.size(); ++i) {
        if (is_blank_line(lines[i])) continue;
        const std::vector<std::string> f = split_csv(lines[i]);
        if (f[0] == "h") {
            // Starts from -1 again, since a position left from the previous table would hide a
            // column missing in this one.
            cols = gsas_columns();
            cols.find(f, line_ref(i));
            header = true;
            ++block;
            continue;
        }
        if (!header) refuse(line_ref(i) + ": a row before the column header");
        imported_reflection rf = cols.row(f, line_ref(i));
        std::size_t target = static_cast<std::size_t>(std::max(block, 0));
        if (cols.phase >= 0) {
            int num;
            if (!to_int(f[static_cast<std::size_t>(cols.phase)], num))
                refuse(line_ref(i) + ": the phase # is not a number");
            const auto it = std::find(numbers.begin(), numbers.end(), num);
            if (it == numbers.end())
                refuse(line_ref(i) + ": phase # " + std::to_string(num) +
                       " is not in the list of phases");
            // The phase is found by its number and not by using the number as an index: with
            // numbers 0 and 2, a row marked 2 goes to phases[1].
            target = static_cast<std::size_t>(it - numbers.begin());
        }
        // More tables than phases listed: the list grows by unnamed phases, and import_list names
        // the chosen one by its position.
        if (list.phases.size() <= target) list.phases.resize(target + 1);
        list.phases[target].refl.push_back(rf);
    }
    return list;
}

imported_list read_gsas2_text(const std::vector<std::string>& lines) {
    imported_list list;
    list.layout = foreign_layout::gsas2_text;
    std::vector<std::string> names;
    // True between a column header and the next blank line or phase line. A data row outside that
    // stretch has no valid header and is refused.
    bool in_rows = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string s = strip(lines[i]);
        if (s.empty()) {
            in_rows = false;
            continue;
        }
        // A line made only of '=' is an underline; it is skipped without ending a table.
        if (s.find_first_not_of('=') == std::string::npos) continue;
        if (s.rfind("Phase", 0) == 0) {
            imported_phase ph;
            ph.name = strip(s.substr(5));
            // Accepts the name with or without a colon: "Phase: quartz" and "Phase quartz" both
            // give "quartz".
            if (!ph.name.empty() && ph.name[0] == ':') ph.name = strip(ph.name.substr(1));
            list.phases.push_back(ph);
            in_rows = false;
            continue;
        }
        std::vector<std::string> w = split_blanks(s);
        if (w[0] == "h,k,l") {
            names = w;
            in_rows = true;
            // A table that comes before any phase line still needs a phase to hold its rows; it
            // gets an unnamed one, so back() below is valid.
            if (list.phases.empty()) list.phases.emplace_back();
            continue;
        }
        if (!in_rows) refuse(line_ref(i) + ": a row outside a reflection table");
        // h,k,l is one word of the row and three columns of the header's words.
        std::vector<std::string> f = split_csv(w[0]);
        // The indices must be written without blanks: "1, 0, 1" splits into words, the first word
        // yields the two fields 1 and an empty one, and the row is refused.
        if (f.size() != 3) refuse(line_ref(i) + ": the first word is not h,k,l");
        std::vector<std::string> header = {"h", "k", "l"};
        // Header and row are widened in the same way so that positions agree. The header "h,k,l
        // mult 2-theta" becomes h, k, l, mult, 2-theta, and the row "1,0,-1 4 12.5" becomes 1, 0,
        // -1, 4, 12.5, with mult at index 3 in both.
        header.insert(header.end(), names.begin() + 1, names.end());
        f.insert(f.end(), w.begin() + 1, w.end());
        gsas_columns cols;
        cols.find(header, line_ref(i));
        list.phases.back().refl.push_back(cols.row(f, line_ref(i)));
    }
    return list;
}

}  // namespace

// The readers assume the header that recognise_layout has found, so this is the entry to use
// rather than a reader directly.
imported_list read_foreign(const std::vector<std::string>& lines) {
    switch (recognise_layout(lines)) {
    case foreign_layout::fullprof_phase: return read_fullprof_phase(lines);
    case foreign_layout::fullprof_hkl: return read_fullprof_hkl(lines);
    case foreign_layout::gsas2_csv: return read_gsas2_csv(lines);
    case foreign_layout::gsas2_text: return read_gsas2_text(lines);
    case foreign_layout::none: break;
    }
    std::string known = known_layouts();
    // The usage text sets "Options:" straight after this same list, so the list brings its own
    // line end; it is taken off because import_main ends the message with one.
    known.pop_back();
    refuse("the file has none of the headers known:\n" + known);
}

// Works in two stages: first the line "Space group:", then the first later line whose first six
// fields are all numbers. Lines between them are skipped. Both values replace what ph held, and a
// file that lacks either is refused.
void read_gsas2_phase_csv(const std::vector<std::string>& lines, imported_phase& ph) {
    bool group = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> f = split_csv(lines[i]);
        if (!group) {
            if (f.size() >= 2 && f[0] == "Space group:") {
                ph.spacegroup = f[1];
                group = true;
            }
            continue;
        }
        // Collected apart from ph.cell, so that a line that fails at, say, its fourth field leaves
        // the phase's cell as it was.
        double c[6];
        bool all = f.size() >= 6;
        for (std::size_t k = 0; all && k < 6; ++k) all = to_double(f[k], c[k]);
        if (all) {
            std::copy(c, c + 6, ph.cell);
            ph.has_cell = true;
            return;
        }
    }
    refuse(group ? "the phase file gives no line of six cell numbers after \"Space group:\""
                 : "the phase file holds no \"Space group:\" line");
}

namespace {

// The lines of a file without their line ends.
std::vector<std::string> file_lines(const char* name) {
    std::FILE* f = std::fopen(name, "r");
    // A file that cannot be opened is refused with the system's reason; this serves both the list
    // and the --phase-csv file.
    if (f == nullptr) refuse(std::string("cannot open ") + name + ": " + std::strerror(errno));
    std::vector<std::string> lines;
    std::string cur;
    std::size_t total = 0;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        // Reflection lists are small: a file past 64 MiB is not one.
        if (++total > (std::size_t{64} << 20)) {
            std::fclose(f);
            refuse(std::string(name) + " is larger than 64 MiB");
        }
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(cur);
            cur.clear();
        } else
            cur.push_back(static_cast<char>(c));
    }
    // Keeps a last line that has no line end. A file that does end in one gets no extra empty
    // line.
    if (!cur.empty()) lines.push_back(cur);
    // fgetc returns EOF both at the end and on an error, so the error flag decides; it has to be
    // read before fclose, after which the stream is gone.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) refuse(std::string("cannot read ") + name);
    return lines;
}

// Ten significant digits without trailing zeros: 90 prints as "90" and 1.5406 as "1.5406". The
// table and the script lines both use it.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// A printf format: it must keep exactly one %s, filled with known_layouts(), and a literal percent
// sign would have to be doubled.
const char usage[] =
    "usage: dezidero import FILE [options]\n"
    "Reads a reflection list written by FullProf or GSAS-II and writes it in the layout that\n"
    "\"lebailf\" (FullProf) or \"lebailg\" (GSAS-II) reads; prints the script lines that read it.\n"
    "Layouts known:\n"
    "%s"
    "Options:\n"
    "  --out NAME              the file to write (default: FILE's name with _lebailf.dat or\n"
    "                          _lebailg.dat, in the working folder)\n"
    "  --phase N|NAME          the phase to take from a file of several (default: the first)\n"
    "  --xray                  X-ray data: take FullProf's polarisation factor out of Iobs\n"
    "  --cthm C                the monochromator constant Cthm = cos^2(2theta_mono), as in the\n"
    "                          FullProf control file (default 1: no monochromator)\n"
    "  --neutron               neutron data: no polarisation factor to take out\n"
    "  --cell A B C AL BE GA   the cell, where the file gives none or to replace it\n"
    "  --spacegroup SYMBOL     the space-group symbol\n"
    "  --lambda L              the wavelength, Angstrom\n"
    "  --phase-csv FILE        space group and cell from GSAS-II's phase CSV export\n"
    "  --help                  this text\n";

// Status 2 marks a wrong command line; an import that fails later ends with 1.
int usage_error(std::FILE* err, const std::string& msg) {
    std::fprintf(err, "dezidero import: %s\nTry 'dezidero import --help'.\n", msg.c_str());
    return 2;
}

bool positive_number(const char* s, double& v) { return to_double(s, v) && v > 0; }

// Parses the options; returns -1 when the import is to go on, else the exit status.
int parse_options(int argc, char** argv, import_options& o, std::FILE* out, std::FILE* err) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value matches only if a word follows. As the last word it falls
        // through to the branch for unknown options, whose message covers that case. The value is
        // taken as it stands, even if it begins with a dash.
        const bool more = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            std::fprintf(out, usage, known_layouts());
            return 0;
        } else if (a == "--out" && more) {
            o.out = argv[++i];
        } else if (a == "--phase" && more) {
            o.phase = argv[++i];
        } else if (a == "--phase-csv" && more) {
            o.phase_csv = argv[++i];
        } else if (a == "--spacegroup" && more) {
            o.spacegroup = argv[++i];
        } else if (a == "--lambda" && more) {
            if (!positive_number(argv[++i], o.lambda))
                return usage_error(err, std::string("--lambda takes a positive number, not ") +
                                            quote(argv[i]));
        } else if (a == "--cthm" && more) {
            if (!to_double(argv[++i], o.cthm) || o.cthm < 0 || o.cthm > 1)
                return usage_error(err, std::string("--cthm takes a number from 0 to 1, not ") +
                                            quote(argv[i]));
            // Needed to tell "--cthm 1" from the default of 1 in the check after the loop.
            o.cthm_given = true;
        } else if (a == "--cell") {
            // Six words must follow: with argc = 8 and --cell at i = 1, the last one is argv[7],
            // and 1 + 6 = 7 is still below 8.
            if (i + 6 >= argc) return usage_error(err, "--cell takes six numbers");
            for (int k = 0; k < 6; ++k)
                if (!positive_number(argv[++i], o.cell[k]))
                    return usage_error(err, std::string("--cell takes six positive numbers, not ") +
                                                quote(argv[i]));
            o.has_cell = true;
        } else if (a == "--xray" || a == "--neutron") {
            // 0 means nothing was said, 1 X-rays, 2 neutrons. Repeating the same option is
            // accepted.
            const int said = a == "--xray" ? 1 : 2;
            if (o.radiation != 0 && o.radiation != said)
                return usage_error(err, "--xray or --neutron, not both");
            // A single "-" is too short for the next branch and is taken as a file name.
            o.radiation = said;
        } else if (a.size() > 1 && a[0] == '-') {
            // With a word following, or with a single dash, a missing value cannot be the cause,
            // so the option is plainly unknown. Only a double-dash option at the very end leaves
            // both readings open.
            return usage_error(err,
                               more || a.rfind("--", 0) != 0
                                   ? "unknown option " + quote(a)
                                   : "the option " + quote(a) + " is unknown or lacks its value");
        } else if (o.file == nullptr) {
            // The options keep pointers into argv and no copies, so argv must outlive them.
            o.file = argv[i];
        } else {
            return usage_error(err, "one file at a time: " + quote(a) + " is a second one");
        }
    }
    // Checked after the loop so that the options may come in any order; --cthm may stand before
    // --xray. Past this point o.file is not null, which import_main relies on in its messages.
    if (o.file == nullptr) return usage_error(err, "no file to import");
    if (o.cthm_given && o.radiation != 1) return usage_error(err, "--cthm goes with --xray");
    return -1;
}

// Returns an index into list.phases. The phases are listed on err when there are several, even if
// one was named, so that the user sees the numbers to choose from.
std::size_t choose_phase(const imported_list& list, const char* wanted, std::FILE* err) {
    if (list.phases.empty()) refuse("the file holds no phase");
    if (list.phases.size() > 1) {
        std::fprintf(err, "import: %zu phases in the file:\n", list.phases.size());
        for (std::size_t p = 0; p < list.phases.size(); ++p)
            std::fprintf(err, "  %zu: %s (%zu reflections)\n", p + 1, list.phases[p].name.c_str(),
                         list.phases[p].refl.size());
    }
    if (wanted == nullptr) return 0;
    int n;
    // A number within range wins over a name: "2" means the second phase even if another one is
    // called "2". A number out of range is still tried as a name, and of equal names the first is
    // taken.
    if (to_int(wanted, n) && n >= 1 && static_cast<std::size_t>(n) <= list.phases.size())
        return static_cast<std::size_t>(n - 1);
    for (std::size_t p = 0; p < list.phases.size(); ++p)
        if (list.phases[p].name == wanted) return p;
    refuse(std::string("no phase ") + quote(wanted) + " in the file");
}

std::string default_out(const char* file, bool fullprof) {
    std::string base = file;
    const std::size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    // Only the last extension goes: "data/run.1.hkl" gives "run.1_lebailf.dat". A dot in first
    // place is part of the name, so ".hkl" gives ".hkl_lebailf.dat" and not a bare suffix.
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    return base + (fullprof ? "_lebailf.dat" : "_lebailg.dat");
}

// Compares device and inode, so two spellings of a path or a link to the same file are found out.
// If either file cannot be examined the answer is false, the usual case for an output that does
// not exist yet.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// FullProf's polarisation factor for X-rays from a tube, (1 - K + K Cthm cos^2 2theta) with
// K = 1/2.
double polarisation(double twotheta, double cthm) {
    // With cthm between 0 and 1, as parse_options demands, the result lies between 0.5 and 1, so
    // dividing by it is defined. For 60 degrees and cthm 1 it is 0.5 * (1 + 0.25) = 0.625, and an
    // intensity of 100 becomes 160.
    const double c = std::cos(twotheta / deg_per_rad);
    return 0.5 * (1 + cthm * c * c);
}

}  // namespace

// Everything that can be refused from the data is checked before the output is opened. With
// o.write false it returns the same result without creating a file, and leaves out the notes and
// the closing messages.
import_result import_list(const import_options& o, std::FILE* err) {
    imported_list list = read_foreign(file_lines(o.file));
    const std::size_t pick = choose_phase(list, o.phase, err);
    imported_phase ph = list.phases[pick];
    // The position counted from 1, the same number that --phase accepts.
    if (ph.name.empty()) ph.name = std::to_string(pick + 1);
    const bool fullprof = list.layout == foreign_layout::fullprof_phase ||
                          list.layout == foreign_layout::fullprof_hkl;
    if (o.write)
        for (const std::string& n : list.notes) std::fprintf(err, "import: note: %s\n", n.c_str());
    // Later sources win: the list's own values, then the phase CSV, then the single options.
    // Moving this line down would let the CSV override what the user typed.
    if (o.phase_csv != nullptr) read_gsas2_phase_csv(file_lines(o.phase_csv), ph);
    if (o.has_cell) {
        std::copy(o.cell, o.cell + 6, ph.cell);
        ph.has_cell = true;
    }
    if (o.spacegroup != nullptr) ph.spacegroup = o.spacegroup;
    if (o.lambda > 0) ph.lambda = o.lambda;

    // Drop what the program cannot use, keep the order by 2theta, cut at the capacity.
    int absent = 0, no_width = 0;
    std::vector<imported_reflection> keep;
    for (const imported_reflection& rf : ph.refl) {
        // The order decides which count a row enters: one with neither multiplicity nor width is
        // reported as absent only.
        if (rf.mult <= 0)
            ++absent;
        else if (rf.fwhm <= 0)
            ++no_width;
        else
            keep.push_back(rf);
    }
    // Must be asked before the sort, after which the answer would be yes for every list. It looks
    // at the kept rows only, so a misplaced row that was dropped causes no message.
    const bool sorted = std::is_sorted(keep.begin(), keep.end(), [](const auto& a, const auto& b) {
        return a.twotheta < b.twotheta;
    });
    // Stable, so reflections at equal 2theta keep the order of the file.
    std::stable_sort(keep.begin(), keep.end(),
                     [](const auto& a, const auto& b) { return a.twotheta < b.twotheta; });
    std::size_t cut = 0;
    double cut_at = 0;
    // Cutting after the sort makes the loss fall on the highest angles. The element at index
    // NINTENS is the first one dropped, and its angle is read before resize removes it.
    if (keep.size() > static_cast<std::size_t>(NINTENS)) {
        cut = keep.size() - NINTENS;
        cut_at = keep[NINTENS].twotheta;
        keep.resize(NINTENS);
    }
    // Catches a phase without rows as well as one whose rows were all dropped above.
    if (keep.empty()) refuse("no reflection is left to write");

    // Only the FullProf layouts are corrected; for GSAS-II data --xray just leads to a message at
    // the end.
    const bool depolarise = fullprof && o.radiation == 1;
    auto intensity_of = [&](const imported_reflection& rf) {
        return depolarise ? rf.intensity / polarisation(rf.twotheta, o.cthm) : rf.intensity;
    };
    // One common factor, so that the largest intensity is 10 000: S does not change with it,
    // and the reports print every intensity with digits (a neutron fit's Fo^2 of 0.006 would
    // print as 0.0).
    double largest = 0;
    for (const imported_reflection& rf : keep) largest = std::max(largest, intensity_of(rf));
    // Example: a largest intensity of 250 gives 40, so 25 is written as 1000. If no intensity is
    // positive the factor is 1, which avoids a division by zero.
    const double scale = largest > 0 ? 10000 / largest : 1;
    const std::string outname = o.out != nullptr ? o.out : default_out(o.file, fullprof);
    // The name becomes one word of the script, where a blank would split it. A default name is
    // tested too, since it inherits whatever characters the input's name has.
    if (!fits_script_word(outname, 150))
        refuse("the name " + quote(printable(outname)) +
               " cannot stand in a script line (printable characters, no blanks, at most 150): "
               "give --out");
    if (ph.has_cell && !cell_closes(ph.cell))
        refuse("the cell " + num(ph.cell[0]) + " " + num(ph.cell[1]) + " " + num(ph.cell[2]) + " " +
               num(ph.cell[3]) + " " + num(ph.cell[4]) + " " + num(ph.cell[5]) +
               " has no volume: an edge is not a positive number of single precision, or the "
               "angles close no parallelepiped");
    // Has to come before open_result, or the import could replace its own source.
    if (same_file(outname.c_str(), o.file)) refuse("the file to write is the file read");
    import_result res;
    res.written = outname;
    res.fullprof = fullprof;
    res.count = keep.size();
    // Carries the overrides but still all the rows read; res.count is the number that remained
    // after dropping and cutting, and it is the one the script needs.
    res.phase = ph;
    res.layout = list.layout;
    res.scale = scale;
    res.depolarise = depolarise;
    if (!o.write) return res;

    // Written as every result file is: the old file of the name stays until the new one is
    // whole, and a failure names its cause.
    const auto r = std::make_unique<run>();
    try {
        result_file f = open_result(*r, "import", outname.c_str());
        if (fullprof) {
            // "lebailf" skips two lines, then reads: number h k l mult d 2theta FWHM intensity.
            put(f, "Reflections of phase %s, from %s\n", ph.name.c_str(), layout_name(list.layout));
            put(f, "%5s %4s %4s %4s %5s %10s %12s %12s %16s\n", "no", "h", "k", "l", "mult", "d",
                "2theta", "fwhm", "intensity");
        }
        for (std::size_t n = 0; n < keep.size(); ++n) {
            const imported_reflection& rf = keep[n];
            double d = rf.d;
            // Bragg's law with theta as half of 2theta, for rows without a d: lambda 1.5406 at 30
            // degrees gives 1.5406 / (2 sin 15) = 2.976. Without a wavelength d is written as it
            // was read.
            if (d <= 0 && ph.lambda > 0)
                d = ph.lambda / (2 * std::sin(rf.twotheta / 2 / deg_per_rad));
            const double i = intensity_of(rf) * scale;
            // The two layouts differ by the running number, which only lebailf rows carry, as well
            // as by the header lines above. The remaining columns must keep the same order in
            // both.
            if (fullprof)
                put(f, "%5zu %4d %4d %4d %5d %10.6f %12s %12s %16s\n", n + 1, rf.h, rf.k, rf.l,
                    rf.mult, d, num(rf.twotheta).c_str(), num(rf.fwhm).c_str(), num(i).c_str());
            else
                put(f, "%4d %4d %4d %5d %10.6f %12s %12s %16s\n", rf.h, rf.k, rf.l, rf.mult, d,
                    num(rf.twotheta).c_str(), num(rf.fwhm).c_str(), num(i).c_str());
        }
        close_result(f);
    } catch (const fatal_error& e) {
        // Rethrown as import_error, so that a failed write reaches the caller in the same form as
        // a refused input.
        refuse(e.what());
    }

    // The messages come after the file is closed, so they appear only for an import that
    // succeeded. They go to err, which keeps out free for the script.
    std::fprintf(err, "import: wrote %zu reflections of phase %s to %s (the layout of %s)\n",
                 keep.size(), ph.name.c_str(), outname.c_str(), fullprof ? "lebailf" : "lebailg");
    if (!sorted) std::fprintf(err, "import: the reflections are put in order of 2theta\n");
    if (absent > 0)
        std::fprintf(err, "import: dropped %d absent reflections (multiplicity 0)\n", absent);
    if (no_width > 0) std::fprintf(err, "import: dropped %d reflections of zero width\n", no_width);
    if (cut > 0)
        std::fprintf(err,
                     "import: dropped %zu reflections from 2theta %s on: the program holds %d\n",
                     cut, num(cut_at).c_str(), NINTENS);
    if (!fullprof && o.radiation != 0)
        std::fprintf(err,
                     "import: GSAS-II's Fo^2 carry no polarisation factor: %s changes "
                     "nothing\n",
                     o.radiation == 1 ? "--xray" : "--neutron");
    if (fullprof && o.radiation == 0)
        std::fprintf(err,
                     "import: FullProf's Iobs carry the polarisation factor of X-rays; give "
                     "--xray (with --cthm) to take it out, or --neutron to say there is none\n");
    return res;
}

namespace {

// Composes the whole script in memory and prints it at the end, after import_list has returned, so
// a refused import leaves no script lines on out.
int do_import(const import_options& o, std::FILE* out, std::FILE* err) {
    const import_result res = import_list(o, err);
    const imported_phase& ph = res.phase;
    const bool fullprof = res.fullprof, depolarise = res.depolarise;
    const std::string& outname = res.written;
    // The script lines; the remarks begin with '#', which no command does. Every text of the
    // file in them is made printable and cut to what a run reads in one piece.
    std::string script;
    auto line = [&](const std::string& text) { script += script_line(text) + "\n"; };
    line(std::string("# imported by dezidero import from ") + o.file + ": " +
         layout_name(res.layout) + ", phase " + ph.name);
    // The order matters: depolarise already implies a FullProf list with --xray, so the later
    // branches tell apart neutrons, nothing said, and GSAS-II.
    if (depolarise)
        line("# intensities: Iobs divided by the X-ray polarisation factor "
             "(1 + Cthm cos^2 2theta)/2 with Cthm " +
             num(o.cthm));
    else if (fullprof && o.radiation == 2)
        line("# intensities: Iobs as FullProf gives them (neutrons: no polarisation factor)");
    else if (fullprof)
        line("# intensities: Iobs as FullProf gives them, polarisation factor included (import "
             "with --xray to take it out)");
    else
        line("# intensities: GSAS-II F_obs (Fo^2), which lebailg multiplies by the multiplicity "
             "and divides by 1e5 sin(theta) sin(2theta)");
    line("# intensities multiplied by " + num(res.scale) + ", so that the largest is 10000");
    // The command must match the layout written, since lebailf expects two header lines and a
    // running number that the other table does not have. The count is that of the rows in the
    // file.
    line(std::string(fullprof ? "lebailf " : "lebailg ") + outname + " " +
         std::to_string(res.count));
    if (ph.has_cell)
        line("lattice " + num(ph.cell[0]) + " " + num(ph.cell[1]) + " " + num(ph.cell[2]) + " " +
             num(ph.cell[3]) + " " + num(ph.cell[4]) + " " + num(ph.cell[5]));
    else
        line("# no cell in the file: write lattice a b c alpha beta gamma here (or import with "
             "--cell or --phase-csv)");
    if (ph.lambda > 0)
        line("lambda " + num(ph.lambda));
    else
        line("# no wavelength in the file: write lambda here (or import with --lambda)");
    const std::string group = strip(printable(ph.spacegroup));
    // One character less than SGSYMLEN is accepted. A longer symbol becomes a remark instead of a
    // command, so the script does not carry a symbol cut short as if it were meant.
    if (!group.empty() && group.size() <= static_cast<std::size_t>(SGSYMLEN - 1)) {
        line("spacegroup " + group);
    } else if (!group.empty()) {
        const std::string tail =
            ": longer than " + std::to_string(SGSYMLEN - 1) + " characters, write a shorter symbol";
        const std::string head = "# space group ";
        // The symbol is shortened so that head, symbol and tail together fit SCRIPT_LINE;
        // otherwise script_line would cut the end, which holds the advice. A symbol that fits is
        // taken whole, as substr stops at its end.
        line(head + group.substr(0, SCRIPT_LINE - head.size() - tail.size()) + tail);
    } else {
        line("# no space group in the file: write spacegroup here (or import with --spacegroup "
             "or --phase-csv)");
    }
    std::fputs(script.c_str(), out);

    return 0;
}

}  // namespace

// Returns 0 for success or --help, 2 for a wrong command line and 1 for an import that failed.
int import_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    import_options o;
    const int status = parse_options(argc, argv, o, out, err);
    // -1 means go on; anything else is already the exit status, with its message printed.
    if (status >= 0) return status;
    try {
        return do_import(o, out, err);
    } catch (const import_error& e) {
        std::fprintf(err, "dezidero import: %s: %s\n", o.file, e.what());
        // bad_alloc needs its own handler ahead of the general one below, because it derives from
        // std::exception and would otherwise be reported by its bare what() text.
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "dezidero import: %s: not enough memory\n", o.file);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(err, "dezidero import: %s: %s\n", o.file, e.what());
        return 1;
    }
}

}  // namespace dez
