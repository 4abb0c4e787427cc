// Axes of the pictures: linear and logarithmic scales from data to pixels, round tick values
// (1, 2, 5 times a power of ten), and the drawing of an axis with its ticks, tick labels and
// title. Every tick line carries its value in data-v, so a reader of the file (and the tests)
// can map pixels back to data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plot/svg.hpp"

namespace dez {

struct scale {
    double d0 = 0, d1 = 1;  // data at the two ends
    double p0 = 0, p1 = 1;  // their pixels
    bool log = false;       // log10 of the data is mapped linearly; data must be above 0
    bool whole = false;     // counts: ticks at whole numbers only
    double at(double v) const;
};

// A linear scale over [lo, hi], widened by `pad` of its span on each side; a span of 0 becomes
// one unit around the value.
scale linear_scale(double lo, double hi, double p0, double p1, double pad = 0.0);
// A logarithmic scale over [lo, hi] (both above 0), widened by `pad` of its span in decades.
scale log_scale(double lo, double hi, double p0, double p1, double pad = 0.05);

// Round values inside [lo, hi], about `target` of them for a linear scale; decades for a
// logarithmic one, with 2 and 5 times them under three decades and every multiple under one.
// A linear scale has at least three of them.
std::vector<double> ticks(const scale& s, int target = 6);
// The step between the ticks of a linear scale: at least three ticks lie inside it.
double tick_step(const scale& s, int target = 6);
// A tick value as its label shows it, to the decimals of the step between the ticks: "0.05",
// "1200", and in powers of ten when the step is 1e5 or more or below 1e-4: "1.2e6", "5e-5".
// Distinct multiples of the step have distinct labels.
std::string tick_label(double v, double step);

enum class side { bottom, left, right };

// An axis at pixel `at` (a y for the bottom, an x for left and right) along the scale: its line
// of class "axis-<name>" says the kind of scale in data-scale, its tick lines are of class
// "tick-<name>".
void draw_axis(svg& g, const scale& s, side where, double at, std::string_view name,
               std::string_view title, int target = 6);

// Ten distinct colours for series and groups, and a perceptually even map from 0..1 (dark
// violet through blue and green to yellow).
const char* series_colour(int i);
void colour_map(double f, unsigned char rgb[3]);
std::string hex_colour(const unsigned char rgb[3]);

}  // namespace dez
