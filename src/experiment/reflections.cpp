#include "experiment/reflections.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errout.hpp"
#include "core/input.hpp"
#include "core/words.hpp"
#include "experiment/foreign_lists.hpp"

namespace dez {

namespace {

// Layout and texts of one kind of Le Bail file.
struct lebail_layout {
    const char* command;
    const char* cannot_open;
    const char* columns;
    int header_lines;  // lines skipped before the first reflection
    bool gsas;         // intensity listed without multiplicity and Lorentz factor
};

const lebail_layout fullprof = {
    "lebailf",
    "Can't open FULLPROF Le Bail file",
    "  h   k   l     mult.   sigma   2theta   Iobs.  Overlap coefficients (Fi,i Fi,i+1 Fi,i+2 Fi,i+3 Fi,i+4)\n",
    2,
    false,
};

const lebail_layout gsas = {
    "lebailg",
    "Can't open GSAS intens file",
    "  h   k   l     mult.    2theta  sigma      II   Overlap coefficients (Fi,i Fi,i+1 Fi,i+2 Fi,i+3 Fi,i+4)\n",
    0,
    true,
};

// A text file read a line at a time, each line bounded: no real reflection line comes near
// LINE_LIMIT bytes, and the skipped header lines, which are not kept, near HEADER_LIMIT; a
// longer line (a file that never ends its lines, such as /dev/zero) is refused with its number,
// and a read error with its cause, so neither passes for a file that ends early. A carriage
// return before the newline is dropped, so files with CRLF line ends read like LF ones. The
// file is closed however the reading ends.
class line_file {
public:
    static constexpr long LINE_LIMIT = 4096;
    static constexpr long HEADER_LIMIT = 1L << 20;

    line_file(FILE* f, const char* command, const char* name)
        : f_(f), command_(command), name_(name) {}
    ~line_file() {
        if (f_ != nullptr) std::fclose(f_);
    }
    line_file(const line_file&) = delete;
    line_file& operator=(const line_file&) = delete;

    bool is_open() const { return f_ != nullptr; }
    // The next line without its line end, or nullptr at the end of the file. A line longer
    // than `limit` bytes (its line end not counted) or a failed read stops the run. Of a
    // longer header line only the first LINE_LIMIT bytes are kept.
    const char* next(long limit = LINE_LIMIT) {
        errno = 0;
        long n = 0;  // bytes of the line read so far
        int c, last = 0;
        while ((c = std::getc(f_)) != EOF && c != '\n') {
            // One byte more is allowed for a carriage return before the newline.
            if (++n > limit + 1) too_long(limit);
            if (n <= LINE_LIMIT + 1) buf_[n - 1] = static_cast<char>(c);
            last = c;
        }
        if (c == EOF && std::ferror(f_) != 0)
            erroutf("%s: cannot read %s: %s", command_, name_,
                    std::strerror(errno != 0 ? errno : EIO));
        if (c == EOF && n == 0) return nullptr;
        if (n > 0 && last == '\r') --n;
        if (n > limit) too_long(limit);
        ++lineno_;
        buf_[n < LINE_LIMIT ? n : LINE_LIMIT] = '\0';
        return buf_;
    }
    int lineno() const { return lineno_; }

private:
    [[noreturn]] void too_long(long limit) const {
        erroutf("%s: line %d of %s is longer than %d bytes", command_, lineno_ + 1, name_,
                static_cast<int>(limit));
    }

    FILE* f_;
    const char* command_;
    const char* name_;
    char buf_[LINE_LIMIT + 2] = {};
    int lineno_ = 0;
};

// Overlap integral of the Gaussian peaks of entries m and i (unit area each): 0 once they are
// so far apart that the exponent t exceeds 10.
float overlap_of(const reflection& m, const reflection& i) {
    const float s = m.sigma * m.sigma + i.sigma * i.sigma;
    const float d = m.twotheta - i.twotheta;
    const float t = d * d / (2 * s);
    if (t > 10.0f) return 0;
    return static_cast<float>(1 / (2.506628 * std::sqrt(double(s)) * std::exp(double(t))));
}

// Says on the message stream what in the list just read cannot be meant: no intensity at all,
// a peak at 2theta 0 or of no width, or peaks out of the order by 2theta that the overlap
// coefficients rely on. The first case of each kind is named.
void warn_suspect_list(run& r, const char* command, const char* name) {
    if (r.err == nullptr) return;
    if (r.sumiobs == 0)
        std::fprintf(r.err, "%s: %s: the intensities of the %d reflections add up to 0\n", command,
                     name, r.nintens);
    int zero_angle = 0, zero_width = 0, disorder = 0, first_angle = -1, first_width = -1,
        first_disorder = -1;
    for (int i = 0; i < r.nintens; ++i) {
        const reflection& e = r.intens[i];
        if (e.twotheta <= 0 && zero_angle++ == 0) first_angle = i;
        if (e.sigma <= 0 && zero_width++ == 0) first_width = i;
        if (i > 0 && e.twotheta < r.intens[i - 1].twotheta && disorder++ == 0) first_disorder = i;
    }
    const auto say = [&](int count, int i, const char* what) {
        const reflection& e = r.intens[i];
        std::fprintf(r.err, "%s: %s: %d reflection%s %s, the first is reflection %d (%d %d %d)\n",
                     command, name, count, count == 1 ? "" : "s", what, i + 1, e.h, e.k, e.l);
    };
    if (zero_angle > 0) say(zero_angle, first_angle, "at 2theta 0 or below");
    if (zero_width > 0) say(zero_width, first_width, "with a peak width of 0 or below");
    if (disorder > 0)
        say(disorder, first_disorder,
            "at a lower 2theta than the reflection before (the overlap "
            "coefficients join neighbours in the list)");
}

void read_lebail(run& r, const char* line, const char* args, const lebail_layout& lay) {
    init_pluck(r, args);
    const char* name = pluck(r);
    FILE* f = open_file(r, name, "r");
    // A list that another program writes today would be read with every column shifted or
    // split wrongly: it is refused before anything is read.
    const foreign_layout foreign = f != nullptr ? recognise_file(f) : foreign_layout::none;
    line_file file(f, lay.command, name);
    need(file.is_open(), lay.cannot_open);
    if (foreign != foreign_layout::none)
        erroutf("%s: %s is %s, which this command cannot read; convert it with: dezidero import %s",
                lay.command, name, layout_name(foreign), name);
    const int n = std::atoi(pluck(r));
    need(n > 0, "Can't understand nintens");
    need(n <= NINTENS, "RECOMPILE -- nintens > NINTENS");
    r.nintens = n;
    reflections_changed(r);

    if (lay.gsas)
        std::fprintf(r.out, "DATA READ FROM THE GSAS FIT: %s\n", line + 7);
    else
        std::fprintf(r.out, "DATA READ FROM THE LE BAIL FIT: %s\n", line + 7);
    std::fprintf(r.out, "------------------------------ \n");
    std::fprintf(r.out, "%s", lay.columns);
    std::fprintf(
        r.out,
        "-------------------------------------------------------------------------------------------------------\n");
    r.sumiobs = 0;
    for (int k = 0; k < lay.header_lines; ++k)
        if (file.next(line_file::HEADER_LIMIT) == nullptr) break;

    for (int i = 0; i < n; ++i) {
        const char* text = file.next();
        if (text == nullptr)
            erroutf("%s: %s ends after %d of the %d reflections announced", lay.command, name, i,
                    n);
        int h, k, l, mult;
        float twotheta, width, intensity;
        const int got = lay.gsas ? std::sscanf(text, "%d %d %d %d %*f %f %f %f", &h, &k, &l, &mult,
                                               &twotheta, &width, &intensity)
                                 : std::sscanf(text, "%*d %d %d %d %d %*f %f %f %f", &h, &k, &l,
                                               &mult, &twotheta, &width, &intensity);
        if (got != 7)
            erroutf("%s: line %d of %s cannot be read as a reflection (7 numbers)", lay.command,
                    file.lineno(), name);
        reflection& e = r.intens[i];
        e.h = h;
        e.k = k;
        e.l = l;
        e.mult = mult;
        e.twotheta = twotheta;
        e.iobs = intensity;
        // Full width at half maximum to the standard deviation of the Gaussian.
        e.sigma = static_cast<float>(width / 2.35);
        if (lay.gsas) {
            // Multiplicity over sin(theta) sin(2 theta), scaled down by 1e5.
            const float x = static_cast<float>(e.twotheta / deg_per_rad);
            const float lp = static_cast<float>(
                e.mult / (std::sin(double(x / 2.0f)) * std::sin(double(x)) * 100000.0));
            e.iobs = e.iobs * lp;
        }
        for (int j = 1; j <= 4; ++j) e.overlap[j] = 0;
        // Integral of the square of a unit-area Gaussian.
        e.overlap[0] = static_cast<float>(1 / (e.sigma * 3.5449077));
        for (int j = 1; j <= 4 && i - j >= 0; ++j) {
            reflection& m = r.intens[i - j];
            m.overlap[j] = overlap_of(m, e);
        }
    }

    for (int i = 0; i < n; ++i) {
        const reflection& e = r.intens[i];
        if (lay.gsas)
            std::fprintf(r.out, "%3d %3d %3d %8d\t %3.3f\t %3.3f\t %5.1f ", e.h, e.k, e.l, e.mult,
                         e.twotheta, e.sigma, e.iobs);
        else
            std::fprintf(r.out, "%3d %3d %3d %8d\t %3.3f\t %3.3f\t %5.1f ", e.h, e.k, e.l, e.mult,
                         e.sigma, e.twotheta, e.iobs);
        for (float v : e.overlap) std::fprintf(r.out, "%8.4f ", v);
        std::fprintf(r.out, "\n");
        r.sumiobs += e.iobs;
    }
    std::fprintf(r.out, "Sumiobs= %.1f, %d reflections read.\n\n", r.sumiobs, r.nintens);
    warn_suspect_list(r, lay.command, name);
}

}  // namespace

void cmd_lebailf(run& r, const char* line, const char* args) {
    read_lebail(r, line, args, fullprof);
}
void cmd_lebailg(run& r, const char* line, const char* args) { read_lebail(r, line, args, gsas); }

}  // namespace dez
