/*
 * Turns text from files and the command line into lines a script can hold, and checks text that
 * must be written as it stands. printable is the filter under the writers: script_line cuts its
 * result to one line, and remark_lines wraps it into comment lines. fits_script_word and
 * is_script_text change nothing and only answer whether text passes. All of them share one test
 * for a printable character, so a tab fails the checks but becomes a blank in the writers.
 * cell_closes stands apart and tests six cell values.
 */
#include "prepare/scriptline.hpp"

#include <cfloat>
#include <cmath>

#include "experiment/cell.hpp"

namespace dez {

namespace {

bool is_printable(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

std::string printable(const std::string& text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (is_printable(c))
            s += c;
        else if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            s += ' ';
    return s;
}

std::string script_line(const std::string& text) {
    std::string s = printable(text);
    if (s.size() > SCRIPT_LINE) s.resize(SCRIPT_LINE);
    return s;
}

bool fits_script_word(const std::string& text, std::size_t room) {
    if (text.empty() || text.size() > room) return false;
    for (char c : text)
        if (!is_printable(c) || c == ' ') return false;
    return true;
}

std::string remark_lines(const std::string& text, std::size_t width) {
    const std::string t = printable(text);
    std::string out, line = "#";
    auto add = [&](const std::string& word) {
        // The size test keeps a word that follows the bare "#" from flushing an empty remark.
        if (line.size() > 1 && line.size() + 1 + word.size() > width) {
            out += script_line(line) + "\n";
            line.assign(1, '#');
        }
        line += ' ';
        line += word;
    };
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t j = t.find(' ', i);
        if (j == std::string::npos) j = t.size();
        std::string word = t.substr(i, j - i);
        // At width 96 a word above 94 characters loses pieces of 94, since "# " takes two; a width
        // of 2 or less would never shorten it.
        for (; word.size() + 2 > width; word.erase(0, width - 2)) add(word.substr(0, width - 2));
        add(word);
        i = j + 1;
    }
    return out + script_line(line) + "\n";
}

bool is_script_text(const std::string& script) {
    std::size_t at = 0;
    while (at < script.size()) {
        std::size_t end = script.find('\n', at);
        if (end == std::string::npos) end = script.size();
        if (end - at > SCRIPT_LINE) return false;
        for (std::size_t i = at; i < end; ++i)
            if (!is_printable(script[i])) return false;
        at = end + 1;
    }
    return true;
}

bool cell_closes(const double cell[6]) {
    float v[6];
    for (int i = 0; i < 6; ++i) {
        // A double beyond FLT_MAX has no defined conversion to float, so it is refused before the
        // cast.
        if (!std::isfinite(cell[i]) || std::fabs(cell[i]) > FLT_MAX) return false;
        v[i] = static_cast<float>(cell[i]);
    }
    return has_volume(frame_of(v[0], v[1], v[2], v[3], v[4], v[5]));
}

}  // namespace dez
