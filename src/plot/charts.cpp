/*
 * Draws the records of a run or a batch as SVG pictures and returns each as text: diffraction
 * patterns, annealing and search progress, grid scans and comparisons of runs. The picture
 * functions share one course: a first pass over the data finds the ranges, scales are built from
 * them, and a second pass turns values into pixels. SVG paints later elements over earlier ones,
 * so the tinted plot area comes first and the curves and marks follow it. Values that are not
 * finite are left out of the ranges, and S curves skip them. Series and groups take their colours
 * by number, which is what ties a curve to its legend entry.
 */
#include "plot/charts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "plot/axes.hpp"
#include "plot/png.hpp"
#include "plot/svg.hpp"

namespace dez {

namespace {

// v to `d` decimals, or (d < 0) to -d significant digits as %g writes them (-1: six).
std::string format(int d, double v) {
    char buf[64];
    if (d < 0)
        std::snprintf(buf, sizeof buf, "%.*g", d == -1 ? 6 : -d, v);
    else
        std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return buf;
}

// The plot area's tint: no other part of a picture, nor of the batch page, has this colour.
constexpr char plot_area[] = "fill=\"#f7f7fb\" stroke=\"#ccc\"";

// Both lines sit above the plot areas, which begin 60 pixels down or lower; moving them down would
// run into the legends that some pictures put at 58.
void heading(svg& g, int width, std::string_view title, std::string_view what) {
    g.text(width / 2.0, 22, title, "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"");
    g.text(width / 2.0, 40, what, "text-anchor=\"middle\" font-size=\"12\" fill=\"#333\"");
}

// One legend entry: a short line (dash pattern allowed) or a box, and its text.
void legend_line(svg& g, double x, double y, std::string_view stroke, std::string_view text) {
    // The sample is raised 4 pixels from the text's baseline so that it meets the middle of the
    // letters.
    g.line(x, y - 4, x + 22, y - 4, stroke);
    g.text(x + 28, y, text, "");
}

void legend_box(svg& g, double x, double y, std::string_view fill, std::string_view text) {
    g.rect(x, y - 10, 22, 10, fill);
    g.text(x + 28, y, text, "");
}

// The smallest and largest finite values above 0 (log scales) or finite values.
struct range {
    // The ends start crossed, so empty() holds until the first value is taken; one value alone
    // makes lo equal to hi, which is not empty.
    double lo = INFINITY, hi = -INFINITY;
    void add(double v, bool positive_only) {
        // One NaN or infinity let through here would spoil the scale built from the range and with
        // it the pixels of the whole picture.
        if (!std::isfinite(v) || (positive_only && v <= 0)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool empty() const { return !(lo <= hi); }
};

// A scale for S values: logarithmic when they are all above 0 and span a factor of 3 or more.
scale s_scale(const std::vector<double>& values, double p0, double p1) {
    // Two ranges are kept to find out whether a value of 0 or below is present: if so, the lowest
    // of all differs from the lowest positive one.
    range pos, all;
    for (double v : values) {
        pos.add(v, true);
        all.add(v, false);
    }
    // Without a finite value there is nothing to scale, but the axis is still drawn, from 0 to 1.
    if (all.empty()) return linear_scale(0, 1, p0, p1);
    // S from 0.02 to 0.08 spans a factor of 4 and becomes logarithmic; 0.05 to 0.1 spans 2 and
    // stays linear, widened to 0.0475 to 0.1025.
    if (!pos.empty() && pos.lo == all.lo && pos.hi >= 3 * pos.lo)
        return log_scale(pos.lo, pos.hi, p0, p1);
    return linear_scale(all.lo, all.hi, p0, p1, 0.05);
}

// Drops the inner points of runs of equal pixels, which change nothing drawn.
std::vector<point> thin(const std::vector<point>& pts) {
    std::vector<point> out;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const bool inner = i > 0 && i + 1 < pts.size();
        // The neighbours are looked up in the input, not in the output, so a run of equal heights
        // keeps its first and last point: 5, 5, 5, 3 becomes 5, 5, 3. The comparison is exact,
        // which is why batch_traces_svg rounds to whole pixels first.
        if (inner && pts[i - 1].y == pts[i].y && pts[i + 1].y == pts[i].y) continue;
        out.push_back(pts[i]);
    }
    return out;
}

// The point of lowest finite S, or the end when no S is finite.
std::size_t lowest(const std::vector<grid_point>& pts) {
    // The size stands for "none found", so callers compare the result with it before they index.
    // The strict comparison keeps the first of several equal lowest points.
    std::size_t low = pts.size();
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (std::isfinite(pts[i].s) && (low == pts.size() || pts[i].s < pts[low].s)) low = i;
    return low;
}

}  // namespace

// Merges the two lists into one line of best values by their order numbers, the place each record
// has in the run. Each list must already be in rising order, since only the front elements are
// compared. Temperatures get an evaluation count of 0, which batch_traces_svg uses to tell them
// from search points.
std::vector<trace_point> best_trace(const picture_data& d) {
    std::vector<trace_point> out;
    std::size_t ia = 0, is = 0;
    int64_t offset = 0;  // evaluations of the searches before
    while (ia < d.anneals.size() || is < d.searches.size()) {
        const bool anneal = is == d.searches.size() ||
                            (ia < d.anneals.size() && d.anneals[ia].order < d.searches[is].order);
        // Taken when the searches are used up or the next annealing has the lower order number;
        // otherwise the next search goes in.
        if (anneal) {
            for (const temperature_row& row : d.anneals[ia++].rows) out.push_back({row.best, 0});
            continue;
        }
        const tempering_trace& t = d.searches[is++];
        // Counts run on from search to search: after a first search of 1000 evaluations, a row at
        // 200 of the second is placed at 1200.
        for (const progress_row& row : t.rows) out.push_back({row.best, offset + row.evaluations});
        // A search that ended adds one more point, the S after its polish, at its full evaluation
        // count.
        if (t.ended) out.push_back({t.polished, offset + t.evaluations});
        offset += t.evaluations;
    }
    return out;
}

// The second overlap entry must reach half of the first: 0.5 against 1.0 counts, 0.4 does not.
// pattern_svg joins a row to the one after it when this holds for the row.
bool overlaps_next(const pattern_row& r) { return r.overlap[1] >= 0.5f * r.overlap[0]; }

// Draws sticks in two areas that share one 2theta scale: observed intensities up and calculated
// ones down from a common zero line, and the differences in a strip below. Groups are formed from
// neighbouring rows, so the table has to be in order of 2theta for the shading to make sense.
std::string pattern_svg(const pattern_table& p, std::string_view title) {
    constexpr int W = 900, H = 560;
    constexpr double left = 80, right = W - 30, top = 70, mid = 360, dtop = 390, bottom = 490;
    svg g(W, H, std::string(title) + ": observed and calculated intensities");
    heading(g, W, title,
            "observed (up) and calculated (down) intensities, difference below; S = " +
                format(3, p.s) + ", " + std::to_string(p.rows.size()) + " reflections");

    range tt, inten, diff;
    for (const pattern_row& r : p.rows) {
        tt.add(r.twotheta, false);
        inten.add(r.iobs, false);
        inten.add(r.icalc, false);
        // Sizes without sign are collected, because the strip below is made symmetric about zero.
        diff.add(std::fabs(r.diff), false);
    }
    // A table without usable angles still gets an axis, from 0 to 90 degrees.
    if (tt.empty()) tt = {0, 90};
    const scale xs = linear_scale(tt.lo, tt.hi, left, right, 0.02);
    // One limit serves both directions, so equal observed and calculated intensities give sticks
    // of equal length. With no intensity above 0 it falls back to 1.
    const double m = inten.empty() || inten.hi <= 0 ? 1 : inten.hi;
    const scale ys = linear_scale(-m, m, mid, top, 0.04);
    // The strip shows at least 5 percent of the intensity limit: with m = 1000 and a largest
    // difference of 10 it reaches to 50, so a good fit is not blown up to look like a bad one.
    const double dm = std::max(diff.empty() ? 0.0 : diff.hi, 0.05 * m);
    const scale yd = linear_scale(-dm, dm, bottom, dtop, 0.08);

    g.rect(left, top, right - left, mid - top + 10, plot_area);
    g.rect(left, dtop, right - left, bottom - dtop, plot_area);
    // Groups of overlapping reflections, shaded behind the sticks in alternating tones.
    int ngroup = 0;
    for (std::size_t i = 0; i < p.rows.size();) {
        std::size_t j = i;
        while (j + 1 < p.rows.size() && overlaps_next(p.rows[j])) ++j;
        // A row that overlaps nothing leaves j at i and gets no shading. When rows 3 and 4 both
        // overlap their next, i is 3 and j is 5, and the walk goes on at row 6.
        if (j > i) {
            const double a = xs.at(p.rows[i].twotheta), b = xs.at(p.rows[j].twotheta);
            // Two pixels are added on either side, and the minimum of 4 keeps a group visible when
            // its reflections share one angle.
            const double w = std::max(b - a + 4, 4.0);
            g.rect(a - 2, top, w, bottom - top,
                   std::string("class=\"group\" data-first=\"") + std::to_string(i) +
                       "\" data-last=\"" + std::to_string(j) + "\" fill=\"" +
                       (ngroup % 2 == 0 ? "#e4e4f0" : "#f0e6d8") + "\"");
            // Only groups of two or more are counted; the count picks the alternating tint and is
            // printed in the legend, which therefore has to come after this loop.
            ++ngroup;
        }
        i = j + 1;
    }

    std::vector<point> base, dbase;
    std::vector<double> obs, calc, dif;
    for (const pattern_row& r : p.rows) {
        const double x = xs.at(r.twotheta);
        base.push_back({x, ys.at(0)});
        dbase.push_back({x, yd.at(0)});
        obs.push_back(ys.at(r.iobs));
        // The calculated intensity is negated so that its stick hangs down from the zero line.
        calc.push_back(ys.at(-r.icalc));
        dif.push_back(yd.at(r.diff));
    }
    // The zero lines come after the shading, which would otherwise cover them.
    g.line(left, ys.at(0), right, ys.at(0), "stroke=\"#888\"");
    g.line(left, yd.at(0), right, yd.at(0), "stroke=\"#888\"");
    g.sticks(base, obs, "class=\"obs\" stroke=\"#1f77b4\" stroke-width=\"1.5\"");
    g.sticks(base, calc, "class=\"calc\" stroke=\"#d62728\" stroke-width=\"1.5\"");
    g.sticks(dbase, dif, "class=\"diff\" stroke=\"#555\" stroke-width=\"1.5\"");

    draw_axis(g, ys, side::left, left, "y", "intensity (Iobs up, Icalc down)");
    // The strip is only 100 pixels high, so it asks for about three intervals.
    draw_axis(g, yd, side::left, left, "diff", "Icalc - Iobs", 3);
    // One axis under the lower area serves both, since both use xs.
    draw_axis(g, xs, side::bottom, bottom, "x", "2\xCE\xB8 (degrees)", 10);

    double lx = left + 10;
    legend_line(g, lx, 58, "stroke=\"#1f77b4\" stroke-width=\"3\"", "Iobs");
    lx += 80;
    legend_line(g, lx, 58, "stroke=\"#d62728\" stroke-width=\"3\"", "Icalc");
    lx += 80;
    legend_line(g, lx, 58, "stroke=\"#555\" stroke-width=\"3\"", "Icalc - Iobs");
    lx += 130;
    legend_box(g, lx, 58, "fill=\"#e4e4f0\"",
               "overlapping reflections (" + std::to_string(ngroup) + " groups)");
    return g.finish();
}

namespace {

// The profile of the reflections at 2theta x: each a Gaussian of area `value(row)`.
template <class V> double profile_at(const pattern_table& p, double x, V value) {
    double sum = 0;
    for (const pattern_row& r : p.rows) {
        // A reflection without a positive width is drawn with 0.05 degrees, which also keeps the
        // division below valid.
        const double s = r.sigma > 0 ? r.sigma : 0.05;
        const double u = (x - r.twotheta) / s;
        // Peaks more than 8 widths away are skipped; at that distance the exponential is about
        // 1e-14 of the peak's top. The divisor, the width times the square root of 2 pi, gives the
        // peak the area value(r), so a wider peak of equal intensity is lower.
        if (u * u < 64) sum += value(r) * std::exp(-0.5 * u * u) / (s * 2.5066282746310002);
    }
    return sum;
}

}  // namespace

// Builds smooth curves from the reflection list, since the table holds intensities and widths but
// no measured points. From top to bottom it draws the two profiles, their difference, a mark for
// each reflection, and then the upper half of the angles again on an intensity scale of its own.
// All curves use the same samples, so they can be subtracted point by point.
std::string pattern_profile_svg(const pattern_table& p, std::string_view title) {
    constexpr int W = 900, H = 780;
    constexpr double left = 80, right = W - 30;
    constexpr double top = 70, mid = 300, dtop = 312, dbottom = 392, ttop = 398, tbottom = 412;
    constexpr double ztop = 470, zbottom = 660, ztick = 668;
    svg g(W, H, std::string(title) + ": observed and calculated profiles");
    heading(g, W, title,
            "profiles built from the " + std::to_string(p.rows.size()) +
                " reflections (each a Gaussian of its width and intensity); S = " + format(3, p.s));
    range tt;
    double widest = 0, narrowest = INFINITY;
    for (const pattern_row& r : p.rows) {
        tt.add(r.twotheta, false);
        // The same fallback width as in profile_at, so that the sampling suits the peaks as they
        // are drawn.
        const double s = r.sigma > 0 ? r.sigma : 0.05;
        widest = std::max(widest, s);
        narrowest = std::min(narrowest, s);
    }
    // With no angles, the widths must be replaced too: they would still be 0 and infinity, the
    // starting values of the search.
    if (tt.empty()) tt = {0, 90}, widest = narrowest = 0.05;
    // Four widths beyond the outermost reflections let their flanks fall to about 0.03 percent of
    // the top before the picture ends.
    const double x0 = tt.lo - 4 * widest, x1 = tt.hi + 4 * widest;
    // A sample every fifth of the narrowest peak, 1600 at most (two a pixel).
    const std::size_t n = std::clamp<std::size_t>(
        static_cast<std::size_t>((x1 - x0) / (narrowest / 5)) + 1, 200, 1600);
    std::vector<double> xv(n), obs(n), calc(n);
    range yr, dr;
    // Zero is part of the range from the start, so the range is never empty and the curves stand
    // on the baseline.
    yr.add(0, false);
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by n - 1 puts the last sample at x1 itself; n is at least 200, so the divisor
        // cannot be 0. For 90 degrees and a narrowest peak of 0.05 the wish would be about 9000
        // samples, which is cut to 1600.
        xv[i] = x0 + (x1 - x0) * static_cast<double>(i) / static_cast<double>(n - 1);
        // Each sample goes through all reflections, so the work grows with samples times rows.
        obs[i] = profile_at(p, xv[i], [](const pattern_row& r) { return double(r.iobs); });
        calc[i] = profile_at(p, xv[i], [](const pattern_row& r) { return double(r.icalc); });
        yr.add(obs[i], false);
        yr.add(calc[i], false);
        dr.add(std::fabs(calc[i] - obs[i]), false);
    }
    const scale xs = linear_scale(x0, x1, left, right);
    const scale ys = linear_scale(0, yr.hi, mid, top, 0.03);
    // As in pattern_svg, the difference strip has a least height, here 2 percent of the highest
    // profile point.
    const double dm = std::max(dr.empty() ? 0.0 : dr.hi, 0.02 * yr.hi);
    const scale yd = linear_scale(-dm, dm, dbottom, dtop, 0.08);
    g.rect(left, top, right - left, mid - top, plot_area);
    g.rect(left, dtop, right - left, dbottom - dtop, plot_area);

    // Turns a sampled profile into pixels for the part between `from` and `to`, less a second
    // profile when `minus` is given. The scales are arguments because the full view, the
    // difference and the magnified view each have their own.
    const auto curve = [&](const scale& sx, const scale& sy, double from, double to,
                           const std::vector<double>& v, const std::vector<double>* minus) {
        std::vector<point> pts;
        for (std::size_t i = 0; i < n; ++i)
            if (xv[i] >= from && xv[i] <= to)
                pts.push_back({sx.at(xv[i]), sy.at(minus ? v[i] - (*minus)[i] : v[i])});
        return pts;
    };
    g.polyline(curve(xs, ys, x0, x1, obs, nullptr),
               "class=\"obs-profile\" stroke=\"#1f77b4\" stroke-width=\"1.4\"", 1);
    g.polyline(curve(xs, ys, x0, x1, calc, nullptr),
               "class=\"calc-profile\" stroke=\"#d62728\" stroke-width=\"1\"", 1);
    g.line(left, yd.at(0), right, yd.at(0), "stroke=\"#888\"");
    // Passing the observed profile as `minus` gives calculated minus observed, as the axis title
    // says.
    g.polyline(curve(xs, yd, x0, x1, calc, &obs),
               "class=\"diff-profile\" stroke=\"#555\" stroke-width=\"1\"", 1);
    std::vector<point> foot;
    std::vector<double> head;
    for (const pattern_row& r : p.rows) {
        // The marks run from ttop to tbottom whatever the intensity, so weak reflections can be
        // found as easily as strong ones.
        foot.push_back({xs.at(r.twotheta), ttop});
        head.push_back(tbottom);
    }
    g.sticks(foot, head, "class=\"reflection\" stroke=\"#2ca02c\" stroke-width=\"1\"");
    draw_axis(g, ys, side::left, left, "y", "intensity");
    draw_axis(g, yd, side::left, left, "diff", "Icalc - Iobs", 3);
    draw_axis(g, xs, side::bottom, tbottom + 4, "x", "2\xCE\xB8 (degrees)", 10);

    // The upper half of the range, where peaks crowd and weaken.
    const double zx0 = (tt.lo + tt.hi) / 2, zx1 = x1;
    // A separate range for the magnified view: strong peaks at low angles must not set its height.
    // It too begins with 0.
    range zr;
    zr.add(0, false);
    for (std::size_t i = 0; i < n; ++i)
        if (xv[i] >= zx0) {
            zr.add(obs[i], false);
            zr.add(calc[i], false);
        }
    const scale zxs = linear_scale(zx0, zx1, left, right);
    const scale zys = linear_scale(0, zr.hi, zbottom, ztop, 0.03);
    // The factor compares the two highest points: 1000 in the full view and 50 in the upper half
    // give 20.0. The floor of 1e-30 prevents a division by zero when the upper half is empty.
    g.text(left, ztop - 10,
           "upper half of the 2\xCE\xB8 range, magnified " +
               format(1, yr.hi / std::max(zr.hi, 1e-30)) + " times in intensity",
           "font-size=\"12\" fill=\"#333\"");
    g.rect(left, ztop, right - left, zbottom - ztop, plot_area);
    g.polyline(curve(zxs, zys, zx0, zx1, obs, nullptr),
               "class=\"zoom-obs\" stroke=\"#1f77b4\" stroke-width=\"1.4\"", 1);
    g.polyline(curve(zxs, zys, zx0, zx1, calc, nullptr),
               "class=\"zoom-calc\" stroke=\"#d62728\" stroke-width=\"1\"", 1);
    std::vector<point> zfoot;
    std::vector<double> zhead;
    // The marks are cut at the same angle as the curves above them; a reflection further left
    // would land outside the plot area.
    for (const pattern_row& r : p.rows)
        if (r.twotheta >= zx0) {
            zfoot.push_back({zxs.at(r.twotheta), ztick - 8});
            zhead.push_back(ztick + 4);
        }
    g.sticks(zfoot, zhead, "class=\"zoom-reflection\" stroke=\"#2ca02c\" stroke-width=\"1\"");
    draw_axis(g, zys, side::left, left, "zy", "intensity");
    draw_axis(g, zxs, side::bottom, ztick + 8, "zx", "2\xCE\xB8 (degrees)", 10);

    double lx = left + 10;
    legend_line(g, lx, 58, "stroke=\"#1f77b4\" stroke-width=\"3\"", "observed");
    lx += 100;
    legend_line(g, lx, 58, "stroke=\"#d62728\" stroke-width=\"3\"", "calculated");
    lx += 110;
    legend_line(g, lx, 58, "stroke=\"#555\" stroke-width=\"3\"", "calculated - observed");
    lx += 190;
    legend_line(g, lx, 58, "stroke=\"#2ca02c\" stroke-width=\"3\"", "reflections");
    return g.finish();
}

// Strings the temperatures of all searches along one axis, numbered from 1, with S on the left
// axis and the temperature on a logarithmic right axis. The first loop counts the rows and
// collects the values; the second draws three curves a search.
std::string anneal_svg(const std::vector<anneal_trace>& searches, std::string_view title) {
    constexpr int W = 820, H = 530;
    constexpr double left = 80, right = W - 90, top = 60, bottom = 380;
    std::size_t n = 0;
    std::vector<double> svals;
    range temps;
    for (const anneal_trace& a : searches)
        for (const temperature_row& row : a.rows) {
            ++n;
            svals.push_back(row.best);
            svals.push_back(row.mean);
            // Only temperatures above 0 enter the range, because the right axis is logarithmic.
            temps.add(row.t, true);
        }
    svg g(W, H, std::string(title) + ": annealing");
    heading(g, W, title,
            "annealing: best and average S of each temperature, " + std::to_string(n) +
                " temperatures in " + std::to_string(searches.size()) +
                (searches.size() == 1 ? " search" : " searches"));
    scale xs = linear_scale(1, static_cast<double>(std::max<std::size_t>(n, 1)), left, right, 0.02);
    // Temperatures are counted, so ticks such as 1.5 would mean nothing.
    xs.whole = true;
    const scale ys = s_scale(svals, bottom, top);
    // Without a positive temperature the right axis falls back to 1 to 10.
    const scale ts =
        temps.empty() ? log_scale(1, 10, bottom, top) : log_scale(temps.lo, temps.hi, bottom, top);
    g.rect(left, top, right - left, bottom - top, plot_area);

    // Declared outside the loop so that each search continues where the one before it stopped.
    std::size_t at = 0;
    for (std::size_t i = 0; i < searches.size(); ++i) {
        const anneal_trace& a = searches[i];
        std::vector<point> best, mean, temp;
        for (const temperature_row& row : a.rows) {
            // The number goes up for every row, even when its S is not finite, so the later points
            // keep their true place.
            const double x = xs.at(static_cast<double>(++at));
            if (std::isfinite(row.best)) best.push_back({x, ys.at(row.best)});
            if (std::isfinite(row.mean)) mean.push_back({x, ys.at(row.mean)});
            temp.push_back({x, ts.at(row.t)});
        }
        const std::string c = series_colour(static_cast<int>(i));
        const std::string tag =
            " data-search=\"" + std::to_string(i + 1) + "\" stroke=\"" + c + "\"";
        // The temperature goes in first and the best S last, so that the most important curve lies
        // on top.
        g.polyline(temp,
                   "class=\"temperature\"" + tag + " stroke-width=\"1\" stroke-dasharray=\"1 3\"");
        g.polyline(mean, "class=\"mean\"" + tag + " stroke-width=\"1.2\" stroke-dasharray=\"5 3\"");
        g.polyline(best, "class=\"best\"" + tag + " stroke-width=\"2\"");
    }

    draw_axis(g, ys, side::left, left, "y", "S");
    draw_axis(g, ts, side::right, right, "y2", "temperature (units of S)");
    draw_axis(g, xs, side::bottom, bottom, "x", "temperature number in the run", 10);

    double ly = 440;
    // The samples are black because the dash pattern tells the kind of curve, while the colour
    // tells the search.
    legend_line(g, left, ly, "stroke=\"#000\" stroke-width=\"2\"", "best S");
    legend_line(g, left + 110, ly, "stroke=\"#000\" stroke-dasharray=\"5 3\"", "average S");
    legend_line(g, left + 240, ly, "stroke=\"#000\" stroke-dasharray=\"1 3\"",
                "temperature (right axis)");
    ly += 20;
    double lx = left;
    for (std::size_t i = 0; i < searches.size() && i < 8; ++i) {
        const anneal_trace& a = searches[i];
        legend_box(g, lx, ly + 2,
                   std::string("fill=\"") + series_colour(static_cast<int>(i)) + "\"",
                   std::to_string(i + 1) + ": " + a.command + ", algorithm " +
                       std::to_string(a.algorithm) + ", " + std::to_string(a.rows.size()) +
                       (a.rows.size() == 1 ? " temperature" : " temperatures"));
        lx += 280;
        // Two entries fit in a row: after 80 and 360 the next place, 640, is beyond 540 and the
        // row ends.
        if (lx > W - 280) {
            lx = left;
            ly += 18;
        }
    }
    if (searches.size() > 8)
        g.text(lx, ly + 2, "and " + std::to_string(searches.size() - 8) + " more searches", "");
    return g.finish();
}

// Sets the tempering searches side by side along a count of evaluations. For each it draws the
// band between the lowest and highest replica, the mean, the best S, and the polish at the end
// with its result. The totals and S values of all searches are needed before the scales exist,
// hence the two passes.
std::string search_svg(const std::vector<tempering_trace>& searches, std::string_view title) {
    constexpr int W = 820, H = 520;
    constexpr double left = 80, right = W - 40, top = 60, bottom = 380;
    std::size_t n = 0;
    int64_t total = 0;
    std::vector<double> svals;
    for (const tempering_trace& t : searches) {
        n += t.rows.size();
        total += t.evaluations;
        for (const progress_row& row : t.rows) {
            svals.push_back(row.best);
            svals.push_back(row.mean);
            // The replicas' extremes belong to the range as well, or the band would leave the plot
            // area.
            svals.push_back(row.lowest);
            svals.push_back(row.highest);
        }
        // The polished S counts only for a search that ended, the same condition under which it is
        // drawn.
        if (t.ended) svals.push_back(t.polished);
    }
    svg g(W, H, std::string(title) + ": search");
    heading(g, W, title,
            "search: best S and mean S of the replicas at each progress line, " +
                std::to_string(n) + (n == 1 ? " line in " : " lines in ") +
                std::to_string(searches.size()) + (searches.size() == 1 ? " search" : " searches"));
    // At least one evaluation is assumed, so that the axis starts at 0 even without a search.
    const scale xs =
        linear_scale(0, static_cast<double>(std::max<int64_t>(total, 1)), left, right, 0.02);
    const scale ys = s_scale(svals, bottom, top);
    g.rect(left, top, right - left, bottom - top, plot_area);

    int64_t offset = 0;  // evaluations of the searches before
    for (std::size_t i = 0; i < searches.size(); ++i) {
        const tempering_trace& t = searches[i];
        std::vector<point> best, mean, low, high;
        for (const progress_row& row : t.rows) {
            const double x = xs.at(static_cast<double>(offset + row.evaluations));
            if (std::isfinite(row.best)) best.push_back({x, ys.at(row.best)});
            if (std::isfinite(row.mean)) mean.push_back({x, ys.at(row.mean)});
            // Both ends are required together, which keeps `low` and `high` equally long and
            // paired by index, as the band below relies on.
            if (std::isfinite(row.lowest) && std::isfinite(row.highest)) {
                low.push_back({x, ys.at(row.lowest)});
                high.push_back({x, ys.at(row.highest)});
            }
        }
        const std::string c = series_colour(static_cast<int>(i));
        const std::string tag = " data-search=\"" + std::to_string(i + 1) + "\"";
        // The replicas' spread: a band from the lowest to the highest S of a replica.
        if (low.size() > 1) {
            // The outline runs along the lowest values from left to right and comes back along the
            // highest from right to left; the polygon closes itself. A single progress line has no
            // width and gets no band.
            std::string band = "<polygon class=\"replicas\"" + tag + " fill=\"" + c +
                               "\" fill-opacity=\"0.15\" stroke=\"none\" points=\"";
            for (const point& q : low) band += num(q.x) + "," + num(q.y) + " ";
            // The test comes before the decrement, so k runs from the last index down to 0 without
            // an unsigned value passing below zero inside the body.
            for (std::size_t k = high.size(); k-- > 0;)
                band += num(high[k].x) + "," + num(high[k].y) + (k > 0 ? " " : "");
            g.raw(band + "\"/>\n");
        }
        // The polish, the best vector alone at a low temperature, ends the budget.
        const double end = xs.at(static_cast<double>(offset + t.evaluations));
        if (t.ended && t.polish > 0) {
            // The polish is part of the evaluation count, so its start is found by going back from
            // the end: 100000 evaluations with a polish of 10000 put the line at 90000.
            const double from = xs.at(static_cast<double>(offset + t.evaluations - t.polish));
            g.line(from, top, from, bottom,
                   "class=\"polish-start\"" + tag + " stroke=\"" + c +
                       "\" stroke-width=\"1\" stroke-dasharray=\"2 3\"");
            // The word needs about 44 pixels. When less is left before the search's end, it goes
            // to the left of the line and is anchored at its own end.
            g.text(end - from >= 44 ? from + 4 : from - 4, top + 14, "polish",
                   std::string(end - from >= 44 ? "" : "text-anchor=\"end\" ") + "fill=\"" + c +
                       "\" font-size=\"11\"");
        }
        g.polyline(mean, "class=\"mean\"" + tag + " stroke=\"" + c +
                             "\" stroke-width=\"1.2\" stroke-dasharray=\"5 3\"");
        // A copy is extended to the polished S, so the best curve ends in the open circle that
        // marks the result.
        std::vector<point> line = best;
        const bool polished = t.ended && std::isfinite(t.polished);
        if (polished) line.push_back({end, ys.at(t.polished)});
        g.polyline(line, "class=\"best\"" + tag + " stroke=\"" + c + "\" stroke-width=\"2\"");
        if (polished)
            g.circle(end, ys.at(t.polished), 4,
                     "class=\"polished\"" + tag + " fill=\"#fff\" stroke=\"" + c +
                         "\" stroke-width=\"2\"");
        // The full count is added even when the progress lines stopped short of it, in step with
        // `total`, which set the length of the axis.
        offset += t.evaluations;
    }

    draw_axis(g, ys, side::left, left, "y", "S");
    draw_axis(g, xs, side::bottom, bottom, "x",
              searches.size() > 1 ? "evaluations of the run's searches, one after another"
                                  : "evaluations of the search",
              10);

    double ly = 440;
    legend_line(g, left, ly, "stroke=\"#000\" stroke-width=\"2\"", "best S");
    legend_line(g, left + 90, ly, "stroke=\"#000\" stroke-dasharray=\"5 3\"",
                "mean S of the replicas");
    legend_box(g, left + 290, ly, "fill=\"#000\" fill-opacity=\"0.15\"",
               "lowest to highest S of a replica");
    g.circle(left + 540, ly - 4, 4, "fill=\"#fff\" stroke=\"#000\" stroke-width=\"2\"");
    g.text(left + 550, ly, "best S after the polish", "");
    for (std::size_t i = 0; i < searches.size() && i < 4; ++i) {
        const tempering_trace& t = searches[i];
        ly += 18;
        legend_box(g, left, ly, std::string("fill=\"") + series_colour(static_cast<int>(i)) + "\"",
                   std::to_string(i + 1) + ": " + t.command + " of " +
                       std::to_string(t.evaluations) + " evaluations, " +
                       std::to_string(t.replicas) + " replicas at T = " + format(-3, t.tmin) +
                       " to " + format(-3, t.tmax) + ", polish of " + std::to_string(t.polish) +
                       " at T = " + format(-3, t.tpolish));
    }
    if (searches.size() > 4)
        g.text(left, ly + 18, "and " + std::to_string(searches.size() - 4) + " more searches", "");
    return g.finish();
}

namespace {

// Gives both ways of counting: p = 4 reads "parameter 5 (vector position 4)". The unit is left out
// when it is empty, and headings pass an empty one on purpose.
std::string parameter_title(int p, const std::string& unit) {
    std::string t =
        "parameter " + std::to_string(p + 1) + " (vector position " + std::to_string(p) + ")";
    if (!unit.empty()) {
        t += ", ";
        t += unit;
    }
    return t;
}

// Draws a scan in which only one parameter varies as S against that parameter. grid_svg hands over
// here when either side has a single value, because its image needs at least two values each way.
std::string grid_curve(const grid_scan& g, std::string_view title) {
    constexpr int W = 760, H = 480;
    constexpr double left = 80, right = W - 40, top = 70, bottom = 400;
    // The parameter that varies: the second when it has several values, else the first.
    const bool inner = g.ny > 1;
    // `inner` has to be applied alike to the parameter number, the coordinate and the unit, or the
    // axis would name one parameter and show the other.
    const int p = inner ? g.p2 : g.p1;
    std::vector<double> sv;
    range xr;
    for (const grid_point& q : g.points) {
        sv.push_back(q.s);
        xr.add(inner ? q.y : q.x, false);
    }
    if (xr.empty()) xr = {0, 1};
    svg doc(W, H, std::string(title) + ": grid scan");
    const scale xs = linear_scale(xr.lo, xr.hi, left, right, 0.03);
    const scale ys = s_scale(sv, bottom, top);
    std::vector<point> pts;
    // An index into g.points, not into `pts`, which lacks the points without a finite S.
    const std::size_t low = lowest(g.points);
    for (const grid_point& q : g.points)
        if (std::isfinite(q.s)) pts.push_back({xs.at(inner ? q.y : q.x), ys.at(q.s)});
    const std::string& unit = inner ? g.unit2 : g.unit1;
    std::string what = "S along " + parameter_title(p, "");
    if (low < g.points.size()) {
        const grid_point& q = g.points[low];
        what += "; lowest S = " + format(4, q.s) + " at " + format(-1, inner ? q.y : q.x);
    }
    heading(doc, W, title, what);
    doc.rect(left, top, right - left, bottom - top, plot_area);
    doc.polyline(pts, "class=\"curve\" stroke=\"#1f77b4\" stroke-width=\"2\"");
    for (const point& q : pts) doc.circle(q.x, q.y, 2.5, "class=\"point\" fill=\"#1f77b4\"");
    // With no finite S there is no lowest point, and the ring and its label are left out.
    if (low < g.points.size()) {
        const grid_point& q = g.points[low];
        const double x = xs.at(inner ? q.y : q.x), y = ys.at(q.s);
        doc.circle(x, y, 7, "class=\"lowest\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"2\"");
        doc.text(x, y - 12, "S = " + format(4, q.s), "text-anchor=\"middle\" fill=\"#d62728\"");
    }
    draw_axis(doc, ys, side::left, left, "y", "S");
    draw_axis(doc, xs, side::bottom, bottom, "x", parameter_title(p, unit), 10);
    return doc.finish();
}

}  // namespace

// Pixels of a heat map a side at most: 256 x 256 is 260 kB in the file.
constexpr std::size_t max_cells = 256;

// Draws a scan over two parameters as a coloured image with the lowest point ringed and a colour
// bar beside it. The points come with the second parameter running fastest, and there may be fewer
// than nx times ny when a scan stopped early; the rest of the image stays grey.
std::string grid_svg(const grid_scan& g, std::string_view title) {
    if (g.nx <= 1 || g.ny <= 1) return grid_curve(g, title);
    constexpr int W = 780, H = 560;
    constexpr double left = 80, right = W - 150, top = 70, bottom = 460;
    const std::size_t nx = static_cast<std::size_t>(g.nx), ny = static_cast<std::size_t>(g.ny);
    // The first and last values of both parameters, from the points evaluated.
    double xa = g.x0, xb = g.x0, ya = g.y0, yb = g.y0;
    range sr, spos;
    const std::size_t low = lowest(g.points);
    for (const grid_point& q : g.points) {
        xb = std::max(xb, double(q.x));
        yb = std::max(yb, double(q.y));
        sr.add(q.s, false);
        spos.add(q.s, true);
    }
    // When the points reach only the first value of a parameter, its far end follows from the
    // step: from 0 in steps of 0.1 with 11 values it is 1.0.
    if (xb == xa) xb = xa + g.xstep * static_cast<double>(nx - 1);
    if (yb == ya) yb = ya + g.ystep * static_cast<double>(ny - 1);
    // Both counts are at least 2 here, since smaller ones went to grid_curve.
    const double dx = (xb - xa) / static_cast<double>(nx - 1);
    const double dy = (yb - ya) / static_cast<double>(ny - 1);
    // Half a step is added at each end so that an image cell is centred on its value: 11 values
    // from 0 to 10 give an axis from -0.5 to 10.5 and 11 cells of width 1.
    const scale xs = linear_scale(xa - dx / 2, xb + dx / 2, left, right);
    const scale ys = linear_scale(ya - dy / 2, yb + dy / 2, bottom, top);
    // Colours: S on a log scale when it spans a factor of ten, low S dark.
    const bool logc = !sr.empty() && spos.lo == sr.lo && sr.hi >= 10 * sr.lo;
    // Maps S to 0..1, the input of colour_map, so its "pixels" are colour positions. The padding
    // of 0 replaces the default of log_scale, so that the lowest and highest S get the two end
    // colours.
    const scale cs = sr.empty() ? linear_scale(0, 1, 0, 1)
                     : logc     ? log_scale(sr.lo, sr.hi, 0, 1, 0)
                                : linear_scale(sr.lo, sr.hi, 0, 1);

    // One pixel a point, up to max_cells a side; a larger grid is binned, each pixel showing
    // the lowest S of its points, so that no minimum is lost and the file stays small.
    const std::size_t fx = (nx + max_cells - 1) / max_cells, fy = (ny + max_cells - 1) / max_cells;
    // Both divisions round up, so no point is left without a cell: 600 values give fx = 3 and an
    // image 200 cells wide.
    const std::size_t wx = (nx + fx - 1) / fx, wy = (ny + fy - 1) / fy;
    std::vector<float> cell(wx * wy, NAN);
    // The second limit protects `cell` from a list longer than the grid.
    for (std::size_t i = 0; i < g.points.size() && i < nx * ny; ++i) {
        const float v = g.points[i].s;
        // i / ny is the step of the first parameter and i % ny that of the second; dividing by fx
        // and fy gives the cell, stored column by column.
        float& c = cell[(i / ny) / fx * wy + (i % ny) / fy];
        // An empty cell holds NaN, for which c <= v is false, so the first finite value is taken
        // and later ones only when they are lower.
        if (std::isfinite(v) && !(c <= v)) c = v;
    }
    std::vector<std::uint8_t> rgb(wx * wy * 3, 204);  // points not evaluated stay grey
    for (std::size_t ix = 0; ix < wx; ++ix)
        for (std::size_t iy = 0; iy < wy; ++iy) {
            const float v = cell[ix * wy + iy];
            if (!std::isfinite(v)) continue;
            unsigned char c[3];
            colour_map(cs.at(v), c);
            // Rows of the image run from the top, the highest value of the second parameter.
            const std::size_t at = ((wy - 1 - iy) * wx + ix) * 3;
            for (int k = 0; k < 3; ++k) rgb[at + k] = c[k];
        }
    svg doc(W, H, std::string(title) + ": grid scan");
    std::string what = "S over " + parameter_title(g.p1, "") + " and " + parameter_title(g.p2, "");
    if (low < g.points.size())
        what += "; lowest S = " + format(4, g.points[low].s) + " at (" +
                format(-1, g.points[low].x) + ", " + format(-1, g.points[low].y) + ")";
    heading(doc, W, title, what);
    // The small image is stretched over the plot area; the pixelated style keeps the cells sharp
    // instead of blending neighbours into values nobody computed.
    doc.png(left, top, right - left, bottom - top,
            png_rgb(static_cast<int>(wx), static_cast<int>(wy), rgb),
            "class=\"heatmap\" style=\"image-rendering:pixelated\"");
    if (low < g.points.size()) {
        const grid_point& q = g.points[low];
        // A thick white ring under a thin red one stays visible on dark and on light cells.
        doc.circle(xs.at(q.x), ys.at(q.y), 7,
                   "class=\"lowest\" fill=\"none\" stroke=\"#fff\" stroke-width=\"2.5\"");
        doc.circle(xs.at(q.x), ys.at(q.y), 7,
                   "fill=\"none\" stroke=\"#d62728\" stroke-width=\"1.2\"");
        // The label is kept 50 pixels from the sides, and it goes below the ring when there is no
        // room above it.
        const double tx = std::clamp(xs.at(q.x), left + 50, right - 50);
        const double ty = ys.at(q.y) > top + 24 ? ys.at(q.y) - 12 : ys.at(q.y) + 22;
        doc.text(tx, ty, "S = " + format(4, q.s),
                 "text-anchor=\"middle\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"0.4\" "
                 "font-weight=\"bold\"");
    }
    draw_axis(doc, ys, side::left, left, "y", parameter_title(g.p2, g.unit2));
    draw_axis(doc, xs, side::bottom, bottom, "x", parameter_title(g.p1, g.unit1), 10);

    // The colour bar: 64 steps from the lowest S at the bottom to the highest at the top.
    constexpr double bx = right + 30, bw = 18;
    std::vector<std::uint8_t> bar(64 * 3);
    for (int i = 0; i < 64; ++i) {
        unsigned char c[3];
        // Image row 0 is at the top, so it gets 63/63, the colour of the highest S, and row 63
        // gets that of the lowest.
        colour_map((63 - i) / 63.0, c);
        for (int k = 0; k < 3; ++k) bar[static_cast<std::size_t>(i) * 3 + k] = c[k];
    }
    doc.png(bx, top, bw, bottom - top, png_rgb(1, 64, bar), "class=\"colourbar\"");
    // A copy of the colour scale with only its pixel ends replaced: data ends and log flag stay
    // the same, so the ticks stand beside the colours they belong to.
    scale cbar = cs;
    cbar.p0 = bottom;
    cbar.p1 = top;
    draw_axis(doc, cbar, side::right, bx + bw, "c", "S");
    return doc.finish();
}

namespace {

// Groups 0 to 8 have colours of their own; runs without a group and those from 9 up share one
// grey.
const char* group_colour(int group) {
    return group >= 0 && group < 9 ? series_colour(group) : "#b0b0b0";
}

// Groups are stored from 0 and shown from 1, so 0 reads "group 1" and 9 falls into "groups 10 and
// above".
std::string group_name(int group) {
    if (group < 0) return "no group";
    if (group >= 9) return "groups 10 and above";
    return "group " + std::to_string(group + 1);
}

// The runs with a finite final S, by S (then by name), and the best of them.
std::vector<const batch_run*> ranked(const std::vector<batch_run>& runs) {
    // The result points into `runs`, which must stay alive and unchanged while the list is used.
    // Filtering comes before sorting because a NaN has no place in the order the sort needs. Runs
    // of equal S keep the order they have in `runs`.
    std::vector<const batch_run*> out;
    for (const batch_run& b : runs)
        if (std::isfinite(b.final_s)) out.push_back(&b);
    std::stable_sort(out.begin(), out.end(), [](const batch_run* a, const batch_run* b) {
        return a->final_s < b->final_s;
    });
    return out;
}

// Lists the groups that occur, with the number of their runs and their span of S, starting at (x,
// y) and taking a new row when the next place would lie beyond `wrap`.
void group_legend(svg& g, const std::vector<const batch_run*>& runs, double x, double y,
                  double wrap) {
    std::vector<int> seen;
    for (const batch_run* b : runs) {
        // Folds group numbers into the classes that group_colour tells apart: -1 for none, 0 to 8,
        // and 9 for the rest. The same folding is needed below when the runs of a class are
        // counted.
        const int k = b->group < 0 ? -1 : std::min(b->group, 9);
        if (std::find(seen.begin(), seen.end(), k) == seen.end()) seen.push_back(k);
    }
    // Runs without a group are sorted as if they were number 100, which puts them last.
    std::sort(seen.begin(), seen.end(),
              [](int a, int b) { return (a < 0 ? 100 : a) < (b < 0 ? 100 : b); });
    double lx = x;
    for (int k : seen) {
        std::size_t count = 0;
        double lo = INFINITY, hi = -INFINITY;
        for (const batch_run* b : runs) {
            const int bk = b->group < 0 ? -1 : std::min(b->group, 9);
            if (bk != k) continue;
            ++count;
            lo = std::min(lo, b->final_s);
            hi = std::max(hi, b->final_s);
        }
        std::string text = group_name(k);
        text += ": ";
        text += std::to_string(count);
        text += count == 1 ? " run, S " : " runs, S ";
        text += format(-3, lo);
        // A class whose runs share one S shows it once instead of a span from it to itself.
        if (hi > lo) {
            text += " to ";
            text += format(-3, hi);
        }
        legend_box(g, lx, y, std::string("fill=\"") + group_colour(k) + "\"", text);
        lx += 250;
        // With a start of 80 and a wrap of 570, the entries stand at 80 and 330, and the next
        // place, 580, ends the row.
        if (lx > wrap) {
            lx = x;
            y += 18;
        }
    }
}

}  // namespace

// Plots the final S of the runs in rising order, so that a flat stretch shows many runs reaching
// the same value. The best run gets a ring and a label, for which a place free of marks is
// searched.
std::string batch_s_svg(const std::vector<batch_run>& runs, std::string_view title) {
    constexpr int W = 820, H = 540;
    constexpr double left = 80, right = W - 30, top = 70, bottom = 390;
    const std::vector<const batch_run*> order = ranked(runs);
    // ranked() leaves out the runs without a finite S, so the difference in size is their number,
    // which the heading reports.
    const std::size_t failed = runs.size() - order.size();
    std::vector<double> sv;
    for (const batch_run* b : order) sv.push_back(b->final_s);
    svg g(W, H, std::string(title) + ": final S of the runs");
    std::string what = "final S of " + std::to_string(order.size()) + " runs, sorted";
    if (failed > 0) what += " (" + std::to_string(failed) + " without a final S left out)";
    if (!order.empty())
        what += "; best " + order.front()->name + ", S = " + format(4, order.front()->final_s);
    heading(g, W, title, what);
    scale xs = linear_scale(1, static_cast<double>(std::max<std::size_t>(order.size(), 1)), left,
                            right, 0.02);
    xs.whole = true;
    const scale ys = s_scale(sv, bottom, top);
    g.rect(left, top, right - left, bottom - top, plot_area);
    const double radius = order.size() > 200 ? 2 : 3.5;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const batch_run& b = *order[i];
        g.circle(xs.at(static_cast<double>(i + 1)), ys.at(b.final_s), radius,
                 "class=\"run\" data-run=\"" + xml_text(b.name) + "\" fill=\"" +
                     group_colour(b.group) + "\"");
    }
    if (!order.empty()) {
        const batch_run& b = *order.front();
        const double x = xs.at(1), y = ys.at(b.final_s);
        g.circle(x, y, 8,
                 "class=\"best-run\" data-run=\"" + xml_text(b.name) +
                     "\" fill=\"none\" stroke=\"#000\" stroke-width=\"2\"");
        // The label where its box covers no point of a run, trying places around the ring
        // and then across the plot; the one covering fewest when none is free.
        const std::string label = "best: " + b.name + ", S = " + format(4, b.final_s);
        // An estimate, 7.5 pixels a character: 30 characters take 225. The size is also written to
        // the label as data, so the box can be checked from the file.
        const double tw = 7.5 * static_cast<double>(label.size()), th = 14;
        std::vector<point> dots;
        for (std::size_t i = 0; i < order.size(); ++i)
            dots.push_back({xs.at(static_cast<double>(i + 1)), ys.at(order[i]->final_s)});
        // The places next to the ring are tried first, to the right of it; the loops below add a
        // raster over the plot area, 40 pixels across and 16 down.
        std::vector<point> places = {
            {x + 12, y - 10}, {x + 12, y + 22}, {x + 12, y - 24}, {x + 12, y + 36}};
        for (double py = top + 18; py < bottom - 4; py += 16)
            for (double px = left + 8; px + tw < right - 4; px += 40) places.push_back({px, py});
        point at = places.front();
        // Higher than any possible count, so the first place that fits is accepted; if none fits,
        // the first place of the list remains.
        std::size_t fewest = order.size() + 1;
        for (const point& q : places) {
            // A place is the left end of the text's baseline, so the box reaches th above it and 4
            // pixels below. Places whose box would leave the plot area are skipped.
            if (q.x + tw > right - 2 || q.y - th < top + 2 || q.y + 4 > bottom) continue;
            std::size_t covered = 0;
            for (const point& d : dots)
                covered += d.x + radius + 1 >= q.x && d.x - radius - 1 <= q.x + tw &&
                           d.y + radius + 1 >= q.y - th && d.y - radius - 1 <= q.y + 4;
            // Only a strictly better place replaces the one held, so among equals the earlier one,
            // nearer the start of the list, is kept.
            if (covered < fewest) {
                fewest = covered;
                at = q;
            }
            if (covered == 0) break;
        }
        g.text(at.x, at.y, label,
               "class=\"best-label\" data-width=\"" + num(tw) + "\" data-height=\"" + num(th) +
                   "\"");
        // The four places beside the ring are at most 38 pixels from it and need no line; a label
        // from the raster usually lies further off and is joined to its point.
        if (std::hypot(at.x - x, at.y - y) > 40)
            g.line(x, y, at.x, at.y - 5, "stroke=\"#000\" stroke-width=\"0.6\"");
    }
    draw_axis(g, ys, side::left, left, "y", "final S");
    draw_axis(g, xs, side::bottom, bottom, "x", "rank of the run (lowest S first)", 10);
    group_legend(g, order, left, 450, W - 250);
    return g.finish();
}

// Lays the best-S traces of the runs over one another. The first pass finds what kinds of points
// occur, which decides whether the horizontal axis counts evaluations or trace points. Runs are
// drawn from worst to best within a group, and the best run of all is drawn last.
std::string batch_traces_svg(const std::vector<batch_run>& runs, std::string_view title) {
    // Room below for the best run's line and up to eleven groups, three a row.
    constexpr int W = 820, H = 560;
    constexpr double left = 80, right = W - 30, top = 70, bottom = 390;
    const std::vector<const batch_run*> order = ranked(runs);
    std::size_t n = 0;
    int64_t most = 0;
    bool temperatures = false, progress = false;
    std::vector<double> sv;
    for (const batch_run& b : runs) {
        // A point with 0 evaluations is taken as an annealing temperature and one with more as a
        // search progress line, the marking that best_trace gives them.
        for (const trace_point& p : b.trace) {
            sv.push_back(p.best);
            most = std::max(most, p.evaluations);
            (p.evaluations > 0 ? progress : temperatures) = true;
        }
        n = std::max(n, b.trace.size());
    }
    // Runs that only searched are drawn against their evaluations; annealing, alone or with
    // searches, against the count of its temperatures (and progress lines).
    const bool by_evaluations = progress && !temperatures;
    svg g(W, H,
          std::string(title) +
              (progress ? ": search trace of every run" : ": annealing of every run"));
    heading(g, W, title,
            std::string(by_evaluations ? "best S at each progress line of the search"
                        : progress     ? "best S after each temperature and progress line"
                                       : "best S after each temperature") +
                ", every run overlaid, coloured by structure group");
    scale xs =
        by_evaluations
            ? linear_scale(0, static_cast<double>(std::max<int64_t>(most, 1)), left, right, 0.02)
            : linear_scale(1, static_cast<double>(std::max<std::size_t>(n, 1)), left, right, 0.02);
    // Only a count of points is held to whole-number ticks.
    xs.whole = !by_evaluations;
    const scale ys = s_scale(sv, bottom, top);
    g.rect(left, top, right - left, bottom - top, plot_area);
    // One group a structure group, the worst groups first, so that the best lie on top; the
    // best run last and bold.
    const auto trace = [&](const batch_run& b) {
        // Rounds the points to whole pixels, so that stretches without visible change become
        // exactly equal and thin() can drop their inner points. In a batch of long runs this
        // removes much of the file.
        std::vector<point> pts;
        for (std::size_t k = 0; k < b.trace.size(); ++k) {
            const trace_point& p = b.trace[k];
            const double x =
                by_evaluations ? static_cast<double>(p.evaluations) : static_cast<double>(k + 1);
            if (std::isfinite(p.best))
                pts.push_back({std::round(xs.at(x)), std::round(ys.at(p.best))});
        }
        return thin(pts);
    };
    std::vector<int> groups;
    for (const batch_run* b : order)
        if (std::find(groups.begin(), groups.end(), std::min(b->group, 9)) == groups.end())
            groups.push_back(std::min(b->group, 9));
    // Falling order draws group 9 first and then 8 down to 0, so a lower group number covers a
    // higher one.
    std::sort(groups.begin(), groups.end(), [](int a, int b) { return a > b; });
    for (int k : groups) {
        g.open_group(std::string("class=\"traces\" fill=\"none\" stroke=\"") + group_colour(k) +
                     "\" stroke-width=\"1\" stroke-opacity=\"0.6\"");
        // Goes from the last run down to index 1. Index 0, the best run, is left for the bold line
        // after the groups.
        for (std::size_t i = order.size(); i-- > 1;)
            if (std::min(order[i]->group, 9) == k && !order[i]->trace.empty())
                g.steps(trace(*order[i]),
                        "class=\"trace\" data-run=\"" + xml_text(order[i]->name) + "\"");
        g.close_group();
    }
    // Drawn outside the groups, so it has to carry its own fill and stroke.
    if (!order.empty() && !order.front()->trace.empty())
        g.steps(trace(*order.front()), "class=\"trace best-run\" data-run=\"" +
                                           xml_text(order.front()->name) +
                                           "\" fill=\"none\" stroke=\"#000\" stroke-width=\"2.5\"");
    draw_axis(g, ys, side::left, left, "y", "best S");
    draw_axis(g, xs, side::bottom, bottom, "x",
              by_evaluations ? "evaluations of the run's searches"
              : progress     ? "temperature or search progress line in the run"
                             : "temperature number in the run",
              10);
    legend_line(g, left, 450, "stroke=\"#000\" stroke-width=\"2.5\"",
                order.empty() ? std::string("best run") : "best run: " + order.front()->name);
    group_legend(g, order, left, 470, W - 250);
    return g.finish();
}

// Gives each parameter that differs between runs a strip with a scale of its own, and each run a
// mark on it, so that clusters of equal solutions show as marks lying together. The height of the
// picture depends on the number of strips and groups, so both are counted before the drawing is
// created.
std::string batch_params_svg(const std::vector<batch_run>& runs, std::string_view title) {
    const std::vector<const batch_run*> order = ranked(runs);
    std::size_t npar = 0;
    // Runs may have different numbers of parameters; the longest list decides, and shorter ones
    // are skipped where they have no value.
    for (const batch_run* b : order) npar = std::max(npar, b->params.size());
    // The parameters whose values differ between the runs.
    std::vector<std::size_t> shown;
    std::vector<range> ranges;
    for (std::size_t k = 0; k < npar; ++k) {
        range r;
        for (const batch_run* b : order)
            if (k < b->params.size()) r.add(b->params[k], false);
        // The threshold is relative for large values and absolute for small ones: around 1000 a
        // spread must exceed 0.001, and for values up to 1 it must exceed 0.000001. Smaller
        // spreads count as equal.
        if (!r.empty() && r.hi - r.lo > 1e-6 * std::max(1.0, std::fabs(r.hi))) {
            // The two lists grow together, so ranges[n] belongs to parameter shown[n].
            shown.push_back(k);
            ranges.push_back(r);
        }
    }
    constexpr int W = 820;
    constexpr double left = 110, right = W - 150, top = 74, row = 24;
    // Room below the strips for the legend, two groups a row.
    std::vector<int> kinds;
    for (const batch_run* b : order)
        if (std::find(kinds.begin(), kinds.end(), std::min(b->group, 9)) == kinds.end())
            kinds.push_back(std::min(b->group, 9));
    // At least one row is reserved, which holds the message when nothing differs. Five strips put
    // the legend at 74 + 120 + 34 = 228.
    const double legend_y =
        top + row * static_cast<double>(std::max<std::size_t>(shown.size(), 1)) + 34;
    // Three groups need (3 + 1) / 2 = 2 legend rows, so with five strips the height is 228 + 36 +
    // 10 = 274.
    const int H =
        static_cast<int>(legend_y + 18 * static_cast<double>((kinds.size() + 1) / 2) + 10);
    svg g(W, H, std::string(title) + ": parameters of the runs");
    heading(g, W, title,
            "the final value of each parameter that differs between the runs, every run a mark "
            "coloured by structure group, the best run ringed");
    if (shown.empty())
        g.text(W / 2.0, top + 12, "every run ended with the same parameters",
               "text-anchor=\"middle\"");
    // Many runs: one mark a pixel and group, which keeps the file small.
    const bool merge = order.size() > 200;
    for (std::size_t n = 0; n < shown.size(); ++n) {
        const std::size_t k = shown[n];
        const double y = top + row * (static_cast<double>(n) + 0.5);
        // Each strip is stretched to the parameter's own values, so distances can be compared
        // within a strip but not between strips; the numbers at the right give the real span.
        const scale xs = linear_scale(ranges[n].lo, ranges[n].hi, left, right, 0.02);
        g.rect(left, y - row / 2 + 2, right - left, row - 4, plot_area);
        g.text(left - 8, y + 4, "parameter " + std::to_string(k + 1), "text-anchor=\"end\"");
        g.text(right + 6, y + 4, format(-4, ranges[n].lo) + " to " + format(-4, ranges[n].hi),
               "font-size=\"11\" fill=\"#444\"");
        // The data and pixel ends of the strip are written out, so that a mark's position can be
        // turned back into a value.
        g.open_group("class=\"strip\" data-parameter=\"" + std::to_string(k + 1) + "\" data-lo=\"" +
                     format(-9, xs.d0) + "\" data-hi=\"" + format(-9, xs.d1) + "\" data-p0=\"" +
                     num(left) + "\" data-p1=\"" + num(right) + "\"");
        std::vector<std::pair<long, int>> done;
        // Runs from the worst to the best, so that better runs lie on top where marks overlap.
        for (std::size_t i = order.size(); i-- > 0;) {
            const batch_run& b = *order[i];
            if (k >= b.params.size() || !std::isfinite(b.params[k])) continue;
            const double x = xs.at(b.params[k]);
            if (merge) {
                // Two runs of the same group on the same pixel would look like one, so only the
                // first is drawn. Different groups on one pixel each keep a mark. Merged marks
                // carry no run name, as they may stand for several runs.
                const std::pair<long, int> key{std::lround(x), b.group};
                if (std::find(done.begin(), done.end(), key) != done.end()) continue;
                done.push_back(key);
                g.circle(static_cast<double>(key.first), y, 2.5,
                         std::string("fill=\"") + group_colour(b.group) + "\"");
                continue;
            }
            g.circle(x, y, 3.5,
                     "class=\"param\" data-run=\"" + xml_text(b.name) + "\" fill=\"" +
                         group_colour(b.group) + "\" fill-opacity=\"0.8\"");
        }
        // The ring comes after all marks of the strip, or they could cover it.
        if (!order.empty() && k < order.front()->params.size())
            g.circle(xs.at(order.front()->params[k]), y, 6,
                     "class=\"best-run\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.5\"");
        g.close_group();
    }
    group_legend(g, order, left, legend_y, W - 250);
    return g.finish();
}

}  // namespace dez
