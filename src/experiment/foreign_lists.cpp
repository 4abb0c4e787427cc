/*
 * Matches the opening lines of a stream against fixed header words and gives the layout found,
 * which a caller can name to the user. recognise_file gathers at most twelve lines and hands them
 * to recognise_layout, which does no input of its own. The stream is put back where it stood
 * before a layout is returned, so a reader that follows misses nothing.
 */
#include "experiment/foreign_lists.hpp"

#include <cstring>

namespace dez {

namespace {

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::string trimmed_front(const std::string& s) {
    const std::size_t p = s.find_first_not_of(" \t");
    return p == std::string::npos ? std::string() : s.substr(p);
}

bool starts(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

}  // namespace

const char* layout_name(foreign_layout l) {
    switch (l) {
    case foreign_layout::fullprof_phase: return "a FullProf Le Bail phase file (CODFILn.hkl)";
    case foreign_layout::fullprof_hkl: return "a FullProf reflection list written with Hkl=1";
    case foreign_layout::gsas2_csv: return "a GSAS-II reflection list exported as CSV";
    case foreign_layout::gsas2_text: return "a GSAS-II reflection list exported as text";
    case foreign_layout::none: break;
    }
    return "a file of no known layout";
}

const char* known_layouts() {
    return "  FullProf Le Bail phase file CODFILn.hkl (profile matching)\n"
           "  FullProf reflection list written with Hkl=1\n"
           "  GSAS-II reflection list CSV export\n"
           "  GSAS-II reflection list text export\n";
}

std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> w;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != '\t') ++j;
        // Trailing blanks leave j equal to i, and this test keeps them from adding an empty word:
        // " a  b " gives "a" and "b".
        if (j > i) w.push_back(s.substr(i, j - i));
        i = j;
    }
    return w;
}

foreign_layout recognise_layout(const std::vector<std::string>& lines) {
    if (lines.empty()) return foreign_layout::none;
    const std::string& first = lines[0];
    // A file of one line gets an empty second line, which fails both tests that need one.
    const std::string second = lines.size() > 1 ? lines[1] : std::string();
    if (has(first, "Pattern#") && has(first, "Lambda:") && has(first, "CELL:") &&
        has(second, "SPGr:"))
        return foreign_layout::fullprof_phase;
    if (has(first, "Pattern#") && has(first, "Phase No.:") && starts(trimmed_front(second), "!") &&
        has(second, "SPGR:"))
        return foreign_layout::fullprof_hkl;
    // The opening quote is part of the match and no indent is allowed; the text layout below has
    // the word bare.
    if (starts(first, "\"Histogram\",")) return foreign_layout::gsas2_csv;
    // The title word alone does not decide: one of the next eleven lines must also begin with a
    // column heading or "Phase".
    if (starts(trimmed_front(first), "Histogram"))
        for (std::size_t i = 1; i < lines.size() && i < 12; ++i)
            if (starts(trimmed_front(lines[i]), "h,k,l") ||
                starts(trimmed_front(lines[i]), "Phase"))
                return foreign_layout::gsas2_text;
    return foreign_layout::none;
}

foreign_layout recognise_file(std::FILE* f) {
    // Only a file that can be read again from its start is looked at: the lines of a pipe
    // would be lost to the reader.
    const long start = std::ftell(f);
    if (start < 0) return foreign_layout::none;
    std::vector<std::string> lines;
    char buf[512];
    long skipped = 0;  // bytes passed over in long lines: a file of one endless line ends the look
    while (lines.size() < 12 && skipped < 65536 && std::fgets(buf, sizeof buf, f) != nullptr) {
        std::string s = buf;
        // Also false for a last line without a newline; the skip below then meets the end of the
        // file at once.
        const bool whole = !s.empty() && s.back() == '\n';
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        lines.push_back(s);
        // The rest of a longer line is not looked at.
        if (!whole) {
            int c;
            while (skipped < 65536 && (c = std::fgetc(f)) != EOF && c != '\n') ++skipped;
        }
    }
    // A match is worthless once the position is lost, so a failed seek gives none whatever was
    // read.
    if (std::fseek(f, start, SEEK_SET) != 0) return foreign_layout::none;
    // A short file has hit its end by now; the end and error flags must not reach the next reader.
    std::clearerr(f);
    return recognise_layout(lines);
}

}  // namespace dez
