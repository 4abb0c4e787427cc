/*
 * Carries data values to pixels and chooses the round values at which an axis is marked. A scale
 * holds the data and pixel ends of one direction; linear_scale and log_scale build it with some
 * room around the data, and at() interpolates between the ends. ticks() and tick_step() pick marks
 * on the 1, 2, 5 ladder and pass them through tick_label(), so a tick's position and its printed
 * label stand for the same number. draw_axis() puts these together, thinning crowded labels along
 * the bottom before it draws.
 */
#include "plot/axes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dez {

// Interpolates from d0 at p0 to d1 at p1. The pixel ends may run downwards, as for a vertical axis
// with p0 at the bottom. On a log scale of 1 to 100 over pixels 0 to 200, the value 10 lands at
// 100.
double scale::at(double v) const {
    if (log) {
        const double l0 = std::log10(d0), l1 = std::log10(d1);
        // A value of 0 or below has no logarithm and is put at the d0 end.
        const double lv = v > 0 ? std::log10(v) : l0;
        return p0 + (lv - l0) / (l1 - l0) * (p1 - p0);
    }
    return p0 + (v - d0) / (d1 - d0) * (p1 - p0);
}

scale linear_scale(double lo, double hi, double p0, double p1, double pad) {
    // Equal ends would make at() divide by zero. A lone value of 50 becomes 45 to 55, and a lone 0
    // becomes -0.5 to 0.5.
    if (!(hi > lo)) {
        const double w = std::fabs(lo) > 0 ? std::fabs(lo) * 0.1 : 0.5;
        lo -= w;
        hi += w;
    }
    const double span = hi - lo;
    return {lo - pad * span, hi + pad * span, p0, p1, false};
}

scale log_scale(double lo, double hi, double p0, double p1, double pad) {
    double l0 = std::log10(lo), l1 = std::log10(hi);
    // Equal ends are moved 0.3 decades each way, about a factor of two down and up.
    if (!(l1 > l0)) {
        l0 -= 0.3;
        l1 += 0.3;
    }
    const double span = l1 - l0;
    return {std::pow(10.0, l0 - pad * span), std::pow(10.0, l1 + pad * span), p0, p1, true};
}

namespace {

// The step of a linear scale's ticks: 1, 2 or 5 times a power of ten, the smallest that gives
// at most about `target` intervals.
double linear_step(double lo, double hi, int target) {
    // For 0 to 100 and a target of 6 the raw step is 16.7 and its power of ten 10; 1 x 10 is too
    // small, so the step is 20.
    const double raw = (hi - lo) / std::max(target, 1);
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * mag >= raw * (1 - 1e-12)) return m * mag;
    // Reached when the raw step lies between 5 and 10 times its power of ten: 7 gives 10.
    return 10 * mag;
}

// The next smaller step of the 1, 2, 5 ladder.
double smaller_step(double step) {
    // The small addend keeps a step such as 0.001 in its own decade when its logarithm comes out a
    // hair low.
    const double mag = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = step / mag;
    return m > 4.5 ? 2 * mag : m > 1.5 ? mag : 0.5 * mag;
}

// Each tick is a whole multiple k of the step, not a running sum, so rounding errors do not add
// up. The tolerances keep ticks that fall on the very ends.
std::vector<double> linear_ticks(double lo, double hi, double step) {
    std::vector<double> out;
    for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1) {
        const double r = k * step;
        out.push_back(k == 0 ? 0.0 : std::stod(tick_label(r, step)));
    }
    return out;
}

}  // namespace

double tick_step(const scale& s, int target) {
    const double lo = std::min(s.d0, s.d1), hi = std::max(s.d0, s.d1);
    double step = linear_step(lo, hi, target);
    if (s.whole && step < 1) step = 1;
    // At least three ticks, so that the size of what the axis shows can be read.
    for (int i = 0; i < 6 && linear_ticks(lo, hi, step).size() < 3; ++i) {
        // With ends 0.1 and 9.9 a step of 5 gives one tick, so the step drops to 2, which gives 2,
        // 4, 6 and 8. Whole-number scales stop at 1 even if fewer than three ticks result.
        const double next = smaller_step(step);
        if (s.whole && next < 1) break;
        step = next;
    }
    return step;
}

std::vector<double> ticks(const scale& s, int target) {
    std::vector<double> out;
    const double lo = std::min(s.d0, s.d1), hi = std::max(s.d0, s.d1);
    if (s.log) {
        const int k0 = static_cast<int>(std::floor(std::log10(lo)));
        const int k1 = static_cast<int>(std::ceil(std::log10(hi)));
        // Decades; 2 and 5 times them under three decades; every multiple under one.
        const double span = std::log10(hi) - std::log10(lo);
        // From 1 to 100 the span is two decades, which gives 1, 2, 5, 10, 20, 50, 100; multiples
        // beyond the ends are dropped below.
        for (int k = k0; k <= k1; ++k) {
            const double d = std::pow(10.0, k);
            for (int m = 1; m <= 9; ++m) {
                const bool shown = m == 1 || (span < 3 && (m == 2 || m == 5)) || span < 1;
                if (!shown) continue;
                // The value as its label writes it, so that data-v and the label agree.
                const double v = std::stod(tick_label(m * d, d));
                if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) out.push_back(v);
            }
        }
        return out;
    }
    return linear_ticks(lo, hi, tick_step(s, target));
}

std::string tick_label(double v, double step) {
    if (v == 0) return "0";
    char buf[48];
    // The step's decade sets the decimals: a step of 0.05 has e = -2, so 0.15 is written with two.
    const int e = static_cast<int>(std::floor(std::log10(step) + 1e-9));
    const double a = std::fabs(v);
    // Powers of ten for every label of an axis whose step is that large or small.
    if (step >= 1e5 || step < 1e-4 || a >= 1e15) {
        // Powers of ten, with as many digits as the step needs: "1.2e6", "5e-5".
        int ev = static_cast<int>(std::floor(std::log10(a) + 1e-12));
        // For 1.2e6 at a step of 2e5, ev is 6 and e is 5, so one digit follows the point.
        int digits = std::max(0, ev - e);
        std::snprintf(buf, sizeof buf, "%.*e", digits, v);
        std::string t = buf;
        const std::size_t at = t.find('e');
        std::string mant = t.substr(0, at);
        if (mant.find('.') != std::string::npos) {
            while (mant.back() == '0') mant.pop_back();
            if (mant.back() == '.') mant.pop_back();
        }
        // Going through stoi turns an exponent such as +06 into 6.
        return mant + "e" + std::to_string(std::stoi(t.substr(at + 1)));
    }
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, -e), v);
    return buf;
}

void draw_axis(svg& g, const scale& s, side where, double at, std::string_view name,
               std::string_view title, int target) {
    const std::string cls = "class=\"tick-" + std::string(name) + "\" stroke=\"#444\"";
    const double a = std::min(s.p0, s.p1), b = std::max(s.p0, s.p1);
    const std::string axis = "class=\"axis-" + std::string(name) + "\" data-scale=\"" +
                             (s.log ? "log" : "linear") + "\" stroke=\"#444\"";
    if (where == side::bottom)
        g.line(a, at, b, at, axis);
    else
        g.line(at, a, at, b, axis);
    // Labels along the bottom that would run into each other take fewer ticks.
    std::vector<double> vs = ticks(s, target);
    // Takes about 7.5 pixels a character plus a gap of 8, so four-character labels need 38 pixels
    // between ticks. Lowering the target stops at 2.
    while (where == side::bottom && !s.log && target > 2 && vs.size() > 2) {
        std::size_t widest = 0;
        const double step = tick_step(s, target);
        for (double v : vs) widest = std::max(widest, tick_label(v, step).size());
        if (std::fabs(s.at(vs[1]) - s.at(vs[0])) >= 7.5 * static_cast<double>(widest) + 8) break;
        vs = ticks(s, --target);
    }
    // The step is worked out again because the loop may have lowered the target; log labels use
    // the decade of their own value instead.
    const double step = s.log ? 0 : tick_step(s, target);
    for (double v : vs) {
        const double p = s.at(v);
        const std::string label =
            s.log ? tick_label(v, std::pow(10.0, std::floor(std::log10(v) + 1e-9)))
                  : tick_label(v, step);
        const std::string attrs = cls + " data-v=\"" + label + "\"";
        const std::string text = "class=\"label-" + std::string(name) + "\" ";
        switch (where) {
        case side::bottom:
            g.line(p, at, p, at + 5, attrs);
            g.text(p, at + 17, label, text + "text-anchor=\"middle\"");
            break;
        case side::left:
            g.line(at - 5, p, at, p, attrs);
            g.text(at - 8, p + 4, label, text + "text-anchor=\"end\"");
            break;
        case side::right:
            g.line(at, p, at + 5, p, attrs);
            g.text(at + 8, p + 4, label, text + "text-anchor=\"start\"");
            break;
        }
    }
    // Side titles are turned about their own anchor point, so they stay centred on the axis.
    const double mid = (a + b) / 2;
    switch (where) {
    case side::bottom: g.text(mid, at + 34, title, "text-anchor=\"middle\""); break;
    case side::left:
        g.text(at - 52, mid, title,
               "text-anchor=\"middle\" transform=\"rotate(-90 " + num(at - 52) + " " + num(mid) +
                   ")\"");
        break;
    case side::right:
        g.text(at + 52, mid, title,
               "text-anchor=\"middle\" transform=\"rotate(90 " + num(at + 52) + " " + num(mid) +
                   ")\"");
        break;
    }
}

const char* series_colour(int i) {
    static const char* const colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                          "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
    // The double remainder keeps the index in 0 to 9 for negative numbers too: -1 gives the last
    // colour.
    return colours[((i % 10) + 10) % 10];
}

void colour_map(double f, unsigned char rgb[3]) {
    // Nine samples of the viridis map, linearly between them.
    static const unsigned char stops[9][3] = {{68, 1, 84},    {71, 45, 123},  {59, 82, 139},
                                              {44, 114, 142}, {33, 145, 140}, {40, 174, 128},
                                              {94, 201, 98},  {173, 220, 48}, {253, 231, 37}};
    // Written as a negation so that NaN also becomes 0.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    const double x = f * 8;
    // The cap at 7 keeps stops[i + 1] inside the table: f = 1 gives x = 8, i = 7 and w = 1, the
    // last colour exactly.
    const int i = std::min(static_cast<int>(x), 7);
    const double w = x - i;
    for (int c = 0; c < 3; ++c)
        rgb[c] = static_cast<unsigned char>(
            std::lround(stops[i][c] + w * (stops[i + 1][c] - stops[i][c])));
}

std::string hex_colour(const unsigned char rgb[3]) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return buf;
}

}  // namespace dez
