// Reading a "search" line: the budget, each name=value setting, and the refusal of what makes
// no sense.
#include "search/search_settings.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errout.hpp"
#include "core/run.hpp"

namespace dez {

namespace {

// A word "name=value" with a number that fills the whole value.
bool read_number(const char* text, double& value) {
    // Without this test an empty value, as in "tmin=", would pass as 0: strtod converts nothing
    // and leaves end at the terminating null.
    if (*text == '\0') return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    value = std::strtod(text, &end);
    // Refuses "5x" by the leftover text and "1e999" by errno; "inf" and "nan" are valid to strtod
    // and need the isfinite test.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

// Does not return, and parse_search relies on that: after a call it has no path for going on with
// a bad word.
[[noreturn]] void bad_setting(const char* word) {
    erroutf(
        "search: \"%s\" is not a setting; the settings are written name=number: replicas (1 to 32), tmin and tmax (0 < tmin <= tmax; left out, from the problem), calibrate (0 or more), exchange (1 or more), redraw, root, turn and crank (0 to 1), flip (0 or 1), polish (0 to 0.9), tpolish (above 0), hop (0 or more), hoplen (1 or more), settle and settlelen (0 or more), bump (0 to 1e6), lines (0 to 1000)",
        word);
}

}  // namespace

search_settings parse_search(const char* args) {
    search_settings s;
    char text[LINELEN];
    // strtok_r writes nulls into the text it splits, so it works on a copy and args stays
    // untouched.
    std::snprintf(text, sizeof text, "%s", args);
    char* save = nullptr;
    char* w = strtok_r(text, " \t", &save);
    double n = 0;
    // The order matters: w is tested for null before it is read, and n is used only once
    // read_number has set it. "1e6" is accepted as a budget, 2.5 fails the floor test.
    if (w == nullptr || !read_number(w, n) || n != std::floor(n) || n < 2 || n > 1e15)
        erroutf(
            "search: the first word must be the number of evaluations, a whole number of at least 2, not \"%s\"",
            w == nullptr ? "" : w);
    s.evaluations = static_cast<long>(n);
    // The flags are needed because 0 in s.tmin or s.tmax means "left out". A given 1e-60 also
    // becomes 0 as a float, and only the flag tells the two apart.
    bool given_min = false, given_max = false;
    for (w = strtok_r(nullptr, " \t", &save); w != nullptr; w = strtok_r(nullptr, " \t", &save)) {
        const char* eq = std::strchr(w, '=');
        double v = 0;
        // The value starts after the first '=', so "hop=1=2" is refused because "1=2" is not a
        // number.
        if (eq == nullptr || !read_number(eq + 1, v)) bad_setting(w);
        const std::size_t len = static_cast<std::size_t>(eq - w);
        // Compares the length as well as the letters, so that "hop" does not match "hoplen", nor
        // "settle" match "settlelen".
        const auto is = [&](const char* name) {
            return std::strlen(name) == len && std::strncmp(w, name, len) == 0;
        };
        const bool whole = v == std::floor(v);
        // Name and range are tested together. With replicas=40 the name matches but the range does
        // not, no later branch knows the name, and the word ends in bad_setting. A new setting
        // needs its own branch here, and its range added to the message. When a name is given
        // twice the last value stands.
        if (is("replicas") && whole && v >= 1 && v <= NREPLICA)
            s.replicas = static_cast<int>(v);
        else if (is("tmin") && v > 0) {
            s.tmin = static_cast<float>(v);
            given_min = true;
        } else if (is("tmax") && v > 0) {
            s.tmax = static_cast<float>(v);
            given_max = true;
        } else if (is("exchange") && whole && v >= 1 && v <= 1e9)
            s.exchange = static_cast<int>(v);
        else if (is("redraw") && v >= 0 && v <= 1)
            s.redraw = static_cast<float>(v);
        else if (is("root") && v >= 0 && v <= 1)
            s.root = static_cast<float>(v);
        else if (is("polish") && v >= 0 && v <= 0.9)
            s.polish = static_cast<float>(v);
        else if (is("tpolish") && v > 0)
            s.tpolish = static_cast<float>(v);
        else if (is("turn") && v >= 0 && v <= 1)
            s.turn = static_cast<float>(v);
        else if (is("hop") && whole && v >= 0 && v <= 1e15)
            s.hop = static_cast<long>(v);
        else if (is("hoplen") && whole && v >= 1 && v <= 1e15)
            s.hoplen = static_cast<long>(v);
        else if (is("crank") && v >= 0 && v <= 1)
            s.crank = static_cast<float>(v);
        else if (is("flip") && (v == 0 || v == 1))
            s.flip = static_cast<int>(v);
        else if (is("bump") && v >= 0 && v <= 1e6)
            s.bump = static_cast<float>(v);
        else if (is("calibrate") && whole && v >= 0 && v <= 1e15)
            s.calibrate = static_cast<long>(v);
        else if (is("settle") && whole && v >= 0 && v <= 1e15)
            s.settle = static_cast<long>(v);
        else if (is("settlelen") && whole && v >= 0 && v <= 1e15)
            s.settlelen = static_cast<long>(v);
        else if (is("lines") && whole && v >= 0 && v <= 1000)
            s.lines = static_cast<int>(v);
        else
            bad_setting(w);
    }
    // Each temperature on its own is above 0; a float can still round one to 0 or infinity.
    // A temperature left out stays 0, to be found from the problem.
    if ((given_min && !(s.tmin > 0)) || (given_max && !(s.tmax > 0 && std::isfinite(s.tmax))) ||
        (given_min && given_max && !(s.tmax >= s.tmin)) || !(s.tpolish > 0) ||
        !std::isfinite(s.tpolish)) {
        // Reached also by pairs whose words were fine one by one: tmin=2 tmax=1 passes the loop
        // and is refused here. The three values are put into one text that takes the place of the
        // bad word in the message.
        char pair[80];
        std::snprintf(pair, sizeof pair, "tmin=%g tmax=%g tpolish=%g", double(s.tmin),
                      double(s.tmax), double(s.tpolish));
        bad_setting(pair);
    }
    return s;
}

}  // namespace dez
