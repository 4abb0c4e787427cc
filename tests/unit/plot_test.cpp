/*
 * Checks the path from commands to pictures: the escaping and number helpers, the axis scales with
 * their ticks, the record that commands fill while they run, and the SVG and HTML text drawn from
 * such records. The record tests run real commands on a small experiment and look for the recorded
 * values, formatted again, in the printed report. The page tests skip the commands: made_up_batch
 * builds the records and runs by arithmetic, and the documents are searched as plain text. Tests
 * that write a batch page to disk use a temporary folder named with the process id and remove it
 * as their last step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "harness.hpp"
#include "output/pattern.hpp"
#include "plot/axes.hpp"
#include "plot/charts.hpp"
#include "plot/page.hpp"
#include "plot/svg.hpp"
#include "search/anneal.hpp"
#include "search/grid.hpp"
#include "search/search.hpp"
#include "search_fixture.hpp"

using dez::test::session;

// Input that is not well-formed UTF-8 is replaced byte by byte, not sequence by sequence: the
// three bytes ED A0 80 of a surrogate give three replacement characters. U+FFFF is encoded
// correctly but is no XML character, and its three bytes are replaced the same way. Tab and
// newline turn into a space each.
TEST(xml_text, escapes_markup_and_replaces_what_xml_cannot_hold) {
    struct row {
        std::string in, out;
    };
    // The row with control characters passes its length, 14, because a plain literal would end at
    // the NUL. Its expected text is split after the first \xBD since the hex escape would
    // otherwise take in the "be" of "bell".
    const row rows[] = {
        {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; &#39;single&#39;"},
        {"tab\there\nnewline", "tab here newline"},
        {std::string("nul\0bell\x07 del\x7F", 14), "nul\xEF\xBF\xBD"
                                                   "bell\xEF\xBF\xBD del\xEF\xBF\xBD"},
        {"2\xCE\xB8 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "2\xCE\xB8 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"lone \xC3", "lone \xEF\xBF\xBD"},
        {"latin1 \xE9t\xE9", "latin1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"not a character \xEF\xBF\xBF", "not a character \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF \xF4\x90\x80\x80",
         "above U+10FFFF \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const row& r : rows) EXPECT_EQ(dez::xml_text(r.in), r.out) << r.in;
}

TEST(svg_numbers, at_most_the_decimals_asked_without_trailing_zeros) {
    EXPECT_EQ(dez::num(12.5), "12.5");
    EXPECT_EQ(dez::num(3.0), "3");
    EXPECT_EQ(dez::num(-0.001), "0");
    EXPECT_EQ(dez::num(0.125, 2), "0.12");  // printf's rounding of the binary value
    EXPECT_EQ(dez::num(99.996), "100");
    EXPECT_EQ(dez::num(7.6, 0), "8");
    // A value that is not a number still has to yield a number, as the result goes into
    // coordinates where "nan" would break the picture.
    EXPECT_EQ(dez::num(NAN), "0");
}

// Three bytes make four characters, and a last group of one or two bytes is filled up with two or
// one "=".
TEST(base64, groups_of_three_bytes_and_padding) {
    EXPECT_EQ(dez::base64(""), "");
    EXPECT_EQ(dez::base64("f"), "Zg==");
    EXPECT_EQ(dez::base64("fo"), "Zm8=");
    EXPECT_EQ(dez::base64("foo"), "Zm9v");
    EXPECT_EQ(dez::base64("foobar"), "Zm9vYmFy");
    // The length 3 keeps the zero byte in the string. The bits of FF 00 FE split into 63, 48, 3
    // and 62, which are "/", "w", "D" and "+", so both characters outside letters and digits are
    // covered.
    EXPECT_EQ(dez::base64(std::string("\xFF\x00\xFE", 3)), "/wD+");
}

TEST(axes, round_ticks_inside_the_scale) {
    struct row {
        dez::scale s;
        std::vector<double> ticks;
    };
    // Ticks outside the data are dropped, not moved to the edge: 15.3 to 59.9 in steps of 10
    // starts at 20 and ends at 50, since 60 lies past the end.
    const row rows[] = {
        {dez::linear_scale(0, 1, 0, 100), {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {dez::linear_scale(-1000, 1000, 0, 100), {-1000, -500, 0, 500, 1000}},
        {dez::linear_scale(15.3, 59.9, 0, 100), {20, 30, 40, 50}},
        // Under three decades: 1, 2 and 5 times the decades.
        {dez::log_scale(0.04, 3, 0, 100, 0), {0.05, 0.1, 0.2, 0.5, 1, 2}},
        // Wider: the decades alone.
        {dez::log_scale(0.0004, 2, 0, 100, 0), {0.001, 0.01, 0.1, 1}},
        // Under one decade: every multiple.
        {dez::log_scale(0.35, 1.25, 0, 100, 0), {0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1}},
    };
    // The vectors are compared exactly, so a tick has to be the double nearest its decimal value.
    // Adding 0.2 three times gives 0.6000000000000001 and would fail against 0.6.
    for (const row& r : rows) EXPECT_EQ(dez::ticks(r.s), r.ticks) << r.s.d0 << " " << r.s.d1;

    // An axis of counts is marked as whole, and its ticks then fall on the whole numbers from 1 to
    // 5.
    dez::scale count = dez::linear_scale(1, 5, 0, 100);
    count.whole = true;
    EXPECT_EQ(dez::ticks(count), (std::vector<double>{1, 2, 3, 4, 5}));
    // The second argument is the step between ticks, which sets how many digits a label needs:
    // 1.2e6 with a step of 2e5 keeps one decimal in front of the exponent. Small and large values
    // switch to exponent form, while 0.0005 and 1200 stay plain.
    EXPECT_EQ(dez::tick_label(0.0005, 0.0001), "0.0005");
    EXPECT_EQ(dez::tick_label(0.00001, 0.00001), "1e-5");
    EXPECT_EQ(dez::tick_label(1200, 100), "1200");
    EXPECT_EQ(dez::tick_label(1.2e6, 2e5), "1.2e6");
    EXPECT_EQ(dez::tick_label(0.3, 0.1), "0.3");
}

// Labels written to the decimals of the step: on any range, distinct, increasing, each the
// value its tick is drawn at; and a linear axis has at least three ticks.
TEST(axes, tick_labels_distinct_and_increasing_on_any_range) {
    // The ranges mix large offsets with narrow spans, such as 12.3 to 12.34, where labels with too
    // few decimals would come out equal, and very small or large values, where the exponent form
    // has to keep enough digits.
    const double ranges[][2] = {{0, 1.5e6},
                                {0, 1.47e6},
                                {1e6, 1.4e6},
                                {0, 1e9},
                                {-0.63, 0.63},
                                {-0.3, 0.3},
                                {0, 3e-5},
                                {12.3, 12.34},
                                {-2e-5, 2.5e-5},
                                {0, 7},
                                {990, 1010},
                                {-1.1e7, 3e6},
                                // A step of 0.5 would leave only the 0 of a difference panel.
                                {-0.315, 0.315},
                                {-3.4, 3.4}};
    for (const auto& r : ranges)
        for (int target : {3, 6, 10}) {
            const dez::scale s = dez::linear_scale(r[0], r[1], 0, 800);
            const std::vector<double> t = dez::ticks(s, target);
            ASSERT_GE(t.size(), 3u) << r[0] << " " << r[1] << " " << target;
            // The step must be asked for with the same target as the ticks, or the labels would
            // get the decimals of another spacing.
            const double step = dez::tick_step(s, target);
            for (std::size_t i = 0; i < t.size(); ++i) {
                const std::string label = dez::tick_label(t[i], step);
                // Reading the label back must give the tick to within a millionth of a step, so a
                // label that was rounded to fewer digits than its tick needs fails here.
                EXPECT_NEAR(std::stod(label), t[i], step * 1e-6) << label;
                if (i > 0) {
                    EXPECT_GT(t[i], t[i - 1]);
                    // Comparing neighbours is enough: the ticks increase strictly and each label
                    // reads back as its own tick.
                    EXPECT_NE(label, dez::tick_label(t[i - 1], step)) << r[0] << " " << r[1];
                }
            }
        }
}

// The linear case maps 2.5 of 0 to 10 a quarter of the way from pixel 100 to 200, which is 125. On
// the logarithmic scale 0.1 lies one decade from either end, so it lands halfway, at 200.
TEST(axes, data_to_pixels_linear_and_logarithmic) {
    const dez::scale lin = dez::linear_scale(0, 10, 100, 200);
    EXPECT_DOUBLE_EQ(lin.at(0), 100);
    EXPECT_DOUBLE_EQ(lin.at(2.5), 125);
    // Pixels may run against the data, as a y axis does.
    const dez::scale lg = dez::log_scale(0.01, 1, 300, 100, 0);
    EXPECT_NEAR(lg.at(0.01), 300, 1e-9);
    EXPECT_NEAR(lg.at(0.1), 200, 1e-9);
    EXPECT_NEAR(lg.at(1), 100, 1e-9);
    // A span of nothing still gives a scale.
    const dez::scale one = dez::linear_scale(5, 5, 0, 100);
    // With both ends equal, a plain division by the span would be a division by zero; the value is
    // put at the middle of the pixels instead, 50 of 0 to 100.
    EXPECT_NEAR(one.at(5), 50, 1e-9);
}

TEST(record, count_of_values_as_the_grid_advances_them) {
    struct row {
        float from, to, step;
        int32_t n;
    };
    // The count has to follow repeated float addition. Forming the last value as 10 * 0.1f rounds
    // to exactly 1 and would count 11 values where the sums give 10. A range that runs backwards
    // has no values, and one with equal ends has one.
    const row rows[] = {
        {0, 1, 0.1f, 10},  // the tenth sum lands above 1
        {0, 0.5f, 0.1f, 6}, {0, 360, 10, 37},   {0, 1, 0.25f, 5},
        {1, 0, 0.1f, 0},    {0.1f, 0.1f, 1, 1}, {0, 1, 0, 0},  // never ends: no count
    };
    for (const row& r : rows)
        EXPECT_EQ(dez::count_values(r.from, r.to, r.step), r.n) << r.from << " " << r.to;
}

namespace {

// With a clock that stands still the elapsed time prints as "0 seconds", which the rebuilt
// temperature lines rely on and which keeps two runs of the same commands comparable.
std::time_t still_clock() { return 1000; }

// The two-atom experiment, then an annealing run, a grid, a pattern report, a "search" and
// another annealing run, with or without a record; returns the report of the commands.
std::string search_and_report(dez::picture_data* rec) {
    session s(dez::test::two_atom_structure, 7);
    s.loop();
    dez::test::two_atom_experiment(s);
    dez::run& r = s.r();
    r.hooks.clock = still_clock;
    r.pictures = rec;
    // Taken after the set-up, so that the returned text begins with what the commands below print.
    const std::size_t mark = s.out().size();
    // A fixed starting vector, evaluated before the first command, gives the calls with and
    // without a record the same start.
    r.curpar[0] = 0.7f;
    r.curpar[1] = 0.1f;
    dez::evaluate(r, r.curpar);
    dez::cmd_algorithm(r, "", "1 2");
    // Start temperature, factor, cycles and lowest temperature: 0.5 is halved down to 0.03125, and
    // the next value, 0.015625, is below 0.02, which leaves five temperatures. The second
    // annealing below stops at 0.05, a value equal to its limit that still runs.
    dez::cmd_anneal(r, "", "0.5 0.5 40 0.02");
    // Each group of four is a parameter index, first value, last value and step: 0 to 1 by 0.25
    // gives 5 values, 0 to 0.5 by 0.1 gives 6, so the grid has 30 points.
    dez::cmd_grid(r, "", "0 0 1 0.25 1 0 0.5 0.1");
    dez::cmd_pattern(r, "", "");
    // The polish share is part of the total: 0.2 of 1000 evaluations, that is 200, are kept for
    // it.
    dez::cmd_search(r, "", "1000 replicas=3 lines=4 polish=0.2");
    dez::cmd_anneal(r, "", "0.1 0.5 10 0.05");
    return s.out().substr(mark);
}

}  // namespace

TEST(record, holds_what_the_report_prints_and_changes_nothing_of_it) {
    dez::picture_data rec;
    const std::string plain = search_and_report(nullptr);
    const std::string recorded = search_and_report(&rec);
    // The two reports must agree to the last character. A recorder that drew a random number or
    // changed the current vector would shift the results that follow and show up here.
    EXPECT_EQ(plain, recorded);

    // Every temperature line and statistics line, rebuilt from the record.
    ASSERT_EQ(rec.anneals.size(), 2u);
    EXPECT_EQ(rec.anneals[0].command, "anneal");
    EXPECT_EQ(rec.anneals[0].algorithm, 1);
    EXPECT_EQ(rec.anneals[0].jumppar, 2);
    EXPECT_EQ(rec.anneals[0].ncycles, 40);
    EXPECT_EQ(rec.anneals[0].rows.size(), 5u);  // 0.5, 0.25, 0.125, 0.0625, 0.03125
    EXPECT_EQ(rec.anneals[1].rows.size(), 2u);  // 0.1, 0.05
    std::string lines;
    for (const dez::anneal_trace& a : rec.anneals)
        for (const dez::temperature_row& t : a.rows) {
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "Temperature=%.4f\n%d accepted, average S = %.3f, standard dev= %.4f, "
                          "best S= %.3f, 0 seconds\n",
                          t.t, t.accepted, t.mean, t.sd, t.best);
            lines += buf;
            EXPECT_NE(recorded.find(buf), std::string::npos) << buf;
        }
    // Guards against a record without temperatures, for which the loop above would check nothing.
    EXPECT_FALSE(lines.empty());

    // Every progress line of the search, rebuilt from the record, and its polish.
    ASSERT_EQ(rec.searches.size(), 1u);
    const dez::tempering_trace& t = rec.searches[0];
    EXPECT_EQ(t.evaluations, 1000);
    EXPECT_EQ(t.replicas, 3);
    EXPECT_EQ(t.polish, 200);
    // Annealing runs and searches share one counter, which is how their order survives being kept
    // in separate lists. The grid and the pattern that ran between them leave no gap in it.
    EXPECT_EQ((std::vector<int32_t>{rec.anneals[0].order, t.order, rec.anneals[1].order}),
              (std::vector<int32_t>{0, 1, 2}));
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.rows.capacity(), t.rows.size() + 1);  // reserved before the search ran
    for (const dez::progress_row& row : t.rows) {
        char buf[64];
        // The text begins with the newline before the progress line, so a match can only start at
        // the beginning of a line.
        std::snprintf(buf, sizeof buf, "\n%11ld  %8.4f  ", static_cast<long>(row.evaluations),
                      double(row.best));
        const std::size_t at = recorded.find(buf);
        ASSERT_NE(at, std::string::npos) << buf;
        // The replicas' S as the line prints them: their mean, lowest and highest.
        double sum = 0, lo = 1e30, hi = -1e30;
        // Cuts out the rest of the line behind the two rebuilt columns. The search for its end
        // starts at at + 1 because the match itself begins with a newline.
        std::istringstream rest(recorded.substr(at + std::strlen(buf), recorded.find('\n', at + 1) -
                                                                           at - std::strlen(buf)));
        int n = 0;
        // Reads until no number is left, so n also checks that the line holds one S for each of
        // the three replicas.
        for (double v; rest >> v; ++n) {
            sum += v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_EQ(n, 3);
        // The values read back were rounded when printed, so the recorded ones can agree only
        // within a tolerance.
        EXPECT_NEAR(row.mean, sum / 3, 5e-4);
        EXPECT_NEAR(row.lowest, lo, 5e-4);
        EXPECT_NEAR(row.highest, hi, 5e-4);
        // The best S covers the whole search so far, while the lowest is that of the replicas at
        // this line; a replica may have moved up again since.
        EXPECT_LE(row.best, row.lowest);
    }
    EXPECT_TRUE(t.ended);
    char polish[96];
    // The polish starts from the best S of the last progress line, so both numbers can be taken
    // from the record.
    std::snprintf(polish, sizeof polish, "Polish of 200 evaluations: best S from %.4f to %.4f\n",
                  double(t.rows.back().best), double(t.polished));
    EXPECT_NE(recorded.find(polish), std::string::npos) << polish;

    // The run's trace: the temperatures, then the search's lines and its end, then the
    // temperatures of the second annealing.
    const std::vector<dez::trace_point> trace = dez::best_trace(rec);
    // Five temperatures, four progress lines, one point for the end of the search and two more
    // temperatures make twelve points.
    ASSERT_EQ(trace.size(), 5u + 4u + 1u + 2u);
    for (std::size_t k = 0; k < trace.size(); ++k) {
        // Points from annealing carry 0 evaluations, which tells them apart from those of a
        // search. Here the search holds indexes 5 to 9: its four lines and its end.
        const bool searched = k >= 5 && k < 10;
        EXPECT_EQ(trace[k].evaluations > 0, searched) << k;
        if (k >= 5 && k < 9) {
            EXPECT_EQ(trace[k].evaluations, t.rows[k - 5].evaluations);
        }
    }
    // The end point stands at the full 1000 evaluations, polish included, and carries the polished
    // S rather than the best of the last line.
    EXPECT_EQ(trace[9].evaluations, 1000);
    EXPECT_EQ(trace[9].best, t.polished);
    EXPECT_EQ(trace[10].best, rec.anneals[1].rows[0].best);

    ASSERT_EQ(rec.grids.size(), 1u);
    const dez::grid_scan& g = rec.grids[0];
    EXPECT_EQ(g.nx, 5);
    EXPECT_EQ(g.ny, 6);
    EXPECT_EQ(g.unit1, "fraction of the cell edge");  // ranges 1 wide
    EXPECT_EQ(g.unit2, "fraction of the cell edge");
    ASSERT_EQ(g.points.size(), 30u);
    for (const dez::grid_point& p : g.points) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "\n%f %f %f\n", p.x, p.y, p.s);
        EXPECT_NE(recorded.find(buf), std::string::npos) << buf;
    }
    // The second parameter varies fastest: point 1 has already moved on to y = 0.1, while x goes
    // from 0 at the first point to 1 at the last.
    EXPECT_EQ(g.points.front().x, 0.0f);
    EXPECT_EQ(g.points.back().x, 1.0f);
    EXPECT_EQ(g.points[1].y, 0.1f);

    ASSERT_EQ(rec.patterns.size(), 1u);
    const dez::pattern_table& p = rec.patterns[0];
    ASSERT_EQ(p.rows.size(), 8u);
    char sline[64];
    std::snprintf(sline, sizeof sline, "Pattern S = %.3f\n", p.s);
    EXPECT_NE(recorded.find(sline), std::string::npos);
    // Compared exactly, so the recorded difference must come from the same two values that the row
    // stores.
    for (const dez::pattern_row& row : p.rows) EXPECT_EQ(row.diff, row.icalc - row.iobs);
}

// The second parameter would run from 3 to 1 in steps of 0.5 and so has no values. The command
// still succeeds, but an empty grid must not reach the pictures.
TEST(record, a_grid_without_values_of_the_second_parameter_is_not_recorded) {
    session s("grid 0 0 1 0.5 1 3 1 0.5\n");
    dez::picture_data rec;
    s.r().pictures = &rec;
    s.r().npar = 2;
    EXPECT_EQ(s.loop(), 0);
    EXPECT_TRUE(rec.grids.empty());
}

namespace {

// A made-up batch: `n` runs, each with three searches of 36, 4 and 3 temperatures, final S
// spread over four groups.
struct made_up_batch {
    std::vector<dez::picture_data> records;
    std::vector<dez::batch_run> runs;
    explicit made_up_batch(int n) : records(static_cast<std::size_t>(n)) {
        for (int i = 0; i < n; ++i) {
            dez::picture_data& rec = records[static_cast<std::size_t>(i)];
            // The groups start at S of 0.04, 0.056, 0.072 and 0.088, and the small term in i makes
            // runs of one group differ. Run 0 has the lowest S for any n, and the page tests rely
            // on run-0001 being the best.
            const double final_s = 0.04 * (1 + (i % 4) * 0.4) + 0.0001 * i;
            for (int k : {36, 4, 3}) {
                dez::anneal_trace a;
                a.command = "anneal";
                float t = 1;
                for (int j = 0; j < k; ++j) {
                    // Within a search the best S falls in a straight line from 21 times the final
                    // S; the next search starts high again. The three searches give a trace of 43
                    // points with jumps in it, as a run with several annealings would.
                    const float best = static_cast<float>(final_s * (1 + 20.0 * (k - j) / k));
                    a.rows.push_back({t, 100, best * 2, 0.1, best});
                    t *= 0.85f;
                }
                rec.anneals.push_back(a);
            }
            dez::batch_run b;
            char name[32];
            std::snprintf(name, sizeof name, "run-%04d", i + 1);
            b.name = name;
            b.seed = 100 + static_cast<unsigned long long>(i);
            b.final_s = final_s;
            b.group = i % 4;
            b.trace = dez::best_trace(rec);
            b.files = {"report.txt", "bebtz.cif"};
            b.pictures = {"pattern.svg", "anneal.svg"};
            // Parameter k stays between 10k and 10k + 16, so a large batch has many runs at the
            // same value. That lets the size test see whether equal marks are merged.
            for (int k = 0; k < 8; ++k)
                b.params.push_back(static_cast<float>(k * 10 + (i * (k + 3)) % 17));
            runs.push_back(b);
        }
    }
};

// A file that cannot be opened gives an empty string, so a check that looks for text in it fails
// instead of crashing.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// The batch is bent in two places: the third run has no final S and an error status, and the
// fourth has a name with characters that are special both in HTML and in links.
TEST(batch_page, summary_table_pictures_and_links_for_each_run) {
    made_up_batch b(5);
    b.runs[2].final_s = NAN;
    b.runs[2].status = "stopped by an error";
    b.runs[3].name = "run <&\"odd\">";
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dez_batch_page_" + std::to_string(::getpid()));
    const dez::written w = dez::write_batch_page(b.runs, dir.string(), "a batch & its runs");
    ASSERT_TRUE(w.ok()) << w.error;
    // The order is part of the check: the pictures come first and index.html last.
    EXPECT_EQ(w.files, (std::vector<std::string>{"batch-s.svg", "batch-traces.svg",
                                                 "batch-params.svg", "index.html"}));
    const std::string page = read_file(dir / "index.html");
    EXPECT_NE(page.find("<title>a batch &amp; its runs</title>"), std::string::npos);
    // The best run first, bold and open; the run without a final S last.
    const std::size_t best = page.find("<tr class=\"best\"><td>1<td><a href=\"#run-0001\">");
    EXPECT_NE(best, std::string::npos);
    EXPECT_NE(page.find("<details id=\"run-0001\" open>"), std::string::npos);
    // Run 5 has S 0.0404 and ranks second, while run 3 has NaN. NaN compares false with any
    // number, so a plain sort by S would not reliably put it last.
    EXPECT_LT(page.find("run-0005"), page.find("run-0003"));
    EXPECT_NE(page.find("stopped by an error"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"run-0002/bebtz.cif\">bebtz.cif</a>"), std::string::npos);
    EXPECT_NE(page.find("<img loading=\"lazy\" src=\"run-0002/anneal.svg\""), std::string::npos);
    // An odd name is escaped in text and percent-encoded in links.
    EXPECT_NE(page.find("run &lt;&amp;&quot;odd&quot;&gt;"), std::string::npos);
    EXPECT_NE(page.find("href=\"run%20%3C%26%22odd%22%3E/report.txt\""), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // The sorted S picture marks the best run and leaves out the one without S.
    const std::string s = read_file(dir / "batch-s.svg");
    EXPECT_NE(s.find("class=\"best-run\" data-run=\"run-0001\""), std::string::npos);
    EXPECT_EQ(s.find("data-run=\"run-0003\""), std::string::npos);
    EXPECT_NE(s.find("1 without a final S left out"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// The best run's label covers no point, even where the runs next to it crowd the place beside
// its ring: ten runs of nearly its S, and runs of every S spread over the plot.
TEST(batch_page, the_best_label_covers_no_point) {
    for (int n : {12, 40, 200}) {
        made_up_batch b(n);
        const std::string doc = dez::batch_s_svg(b.runs, "t");
        const std::size_t at = doc.find("class=\"best-label\"");
        ASSERT_NE(at, std::string::npos);
        // The class attribute lies inside the tag, so the start of the label's text element is
        // found by searching backwards from it.
        const std::size_t open = doc.rfind("<text", at);
        double x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(doc.c_str() + open, "<text x=\"%lf\" y=\"%lf\"", &x, &y), 2)
            << doc.substr(open, 80);
        ASSERT_EQ(std::sscanf(doc.c_str() + doc.find("data-width=", at),
                              "data-width=\"%lf\" data-height=\"%lf\"", &w, &h),
                  2);
        int covered = 0, points = 0;
        for (std::size_t c = 0; (c = doc.find("<circle", c)) != std::string::npos; ++c) {
            double cx = 0, cy = 0, r = 0;
            // Only circles of exactly class "run" count. The eleven characters compared include
            // the closing quote, and the ring of class "best-run" is passed over.
            if (std::sscanf(doc.c_str() + c, "<circle cx=\"%lf\" cy=\"%lf\" r=\"%lf\"", &cx, &cy,
                            &r) != 3 ||
                doc.compare(doc.find("class=", c), 11, "class=\"run\"") != 0)
                continue;
            ++points;
            // Compares the square around the circle with the box of the label. The y of a text is
            // its baseline, so the box reaches h upwards and 4 pixels down for letters that hang
            // below the line.
            covered += cx + r >= x && cx - r <= x + w && cy + r >= y - h && cy - r <= y + 4;
        }
        // Makes sure that all points were parsed; if the circles were written in another form, the
        // count of covered ones would be 0 for no good reason.
        EXPECT_EQ(points, n);
        EXPECT_EQ(covered, 0) << n << " runs: label at " << x << " " << y;
    }
}

TEST(batch_page, the_summary_shown_as_it_is_or_linked_when_long) {
    made_up_batch b(2);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("dez_batch_summary_" + std::to_string(::getpid()));
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += "line <" + std::to_string(i) + ">\n";
    struct row {
        std::string text;
        const char* file;
        const char* shown;
    };
    // Being long is not enough for a link: the third row has the same 300 lines but no file name
    // to link to, so the text itself is shown. In both forms the text is escaped.
    const row rows[] = {
        {"BATCH OF 2 RUNS\n  run & seed\n", "summary.txt",
         "<pre id=\"summary-text\">BATCH OF 2 RUNS\n  run &amp; seed\n</pre>"},
        {long_text, "summary.txt",
         "<p id=\"summary-text\">300 lines, in <a href=\"summary.txt\">summary.txt</a>.</p>"},
        {long_text, "", "<pre id=\"summary-text\">line &lt;0&gt;\nline &lt;1&gt;\n"},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(dez::write_batch_page(b.runs, dir.string(), "t", r.text, r.file).ok());
        EXPECT_NE(read_file(dir / "index.html").find(r.shown), std::string::npos) << r.shown;
    }
    std::filesystem::remove_all(dir);
}

TEST(batch_page, a_folder_that_cannot_be_made_is_reported) {
    made_up_batch b(1);
    // Folders cannot be created under /proc, even by root, so the failure does not depend on who
    // runs the test.
    const dez::written w = dez::write_batch_page(b.runs, "/proc/no/such/folder", "t");
    EXPECT_FALSE(w.ok());
    EXPECT_NE(w.error.find("/proc/no/such/folder"), std::string::npos);
    EXPECT_TRUE(w.files.empty());
}

TEST(batch_page, traces_of_searches_by_evaluations_and_of_annealing_by_temperature) {
    // Two searches of 500 evaluations in a row: the second's lines count on from the first's.
    dez::picture_data two;
    for (int k = 0; k < 2; ++k) {
        dez::tempering_trace t;
        t.evaluations = 500;
        t.order = k;
        t.rows = {{200, 0.5f, 0.6f, 0.5f, 0.7f}, {400, 0.3f, 0.5f, 0.3f, 0.6f}};
        t.ended = k == 0;  // the second stopped before its end
        t.polished = 0.2f;
        two.searches.push_back(t);
    }
    const std::vector<dez::trace_point> tr = dez::best_trace(two);
    std::vector<int64_t> at;
    for (const dez::trace_point& p : tr) at.push_back(p.evaluations);
    // The first search gives 200, 400 and its end at 500. The second is shifted by those 500 to
    // 700 and 900 and gets no end point, because it is not marked as ended, even though its
    // polished S is set.
    EXPECT_EQ(at, (std::vector<int64_t>{200, 400, 500, 700, 900}));

    dez::batch_run searched;
    searched.name = "run-0001";
    searched.final_s = 0.2;
    searched.group = 0;
    searched.trace = tr;
    dez::batch_run annealed = searched;
    annealed.trace = {{0.5f, 0}, {0.3f, 0}};
    dez::batch_run both = annealed;
    both.trace.insert(both.trace.end(), tr.begin(), tr.end());
    struct row {
        std::vector<dez::batch_run> runs;
        const char* axis;
    };
    // The axis counts evaluations only if the points of all runs come from searches. The mix can
    // lie within one run, as in the third row, or between runs, as in the fourth; both fall back
    // to counting lines.
    const row rows[] = {
        {{searched}, "evaluations of the run&#39;s searches"},
        {{annealed}, "temperature number in the run"},
        {{both}, "temperature or search progress line in the run"},
        {{searched, annealed}, "temperature or search progress line in the run"},
    };
    for (const row& r : rows) {
        const std::string doc = dez::batch_traces_svg(r.runs, "t");
        EXPECT_NE(doc.find(std::string(">") + r.axis + "</text>"), std::string::npos) << r.axis;
    }
    // By evaluations, the last tick lies at 900 or below it, and none at a count of lines.
    const std::string doc = dez::batch_traces_svg({searched}, "t");
    EXPECT_NE(doc.find("class=\"tick-x\" stroke=\"#444\" data-v=\"800\""), std::string::npos);
}

TEST(picture_sizes, a_thousand_runs_and_a_grid_of_101_by_101_stay_small) {
    made_up_batch b(1000);
    // The limits leave little room per item: 150 bytes a run here, and about 9 bytes for each of
    // the 43,000 trace points below.
    EXPECT_LT(dez::batch_s_svg(b.runs, "t").size(), 150'000u);
    EXPECT_LT(dez::batch_traces_svg(b.runs, "t").size(), 400'000u);
    dez::grid_scan g;
    g.nx = g.ny = 101;
    for (int i = 0; i < 101; ++i)
        for (int j = 0; j < 101; ++j)
            g.points.push_back({i * 0.01f, j * 0.01f,
                                static_cast<float>(1 + std::sin(i * 0.1) * std::cos(j * 0.1))});
    // For 10,201 points this allows under six bytes each, too little for an element of its own per
    // point.
    EXPECT_LT(dez::grid_svg(g, "t").size(), 60'000u);
    // A million points: binned to 250 x 250 pixels.
    dez::grid_scan big;
    big.nx = big.ny = 1000;
    for (int i = 0; i < 1000; ++i)
        for (int j = 0; j < 1000; ++j)
            big.points.push_back({i * 0.001f, j * 0.001f, static_cast<float>(1 + i + j)});
    EXPECT_LT(dez::grid_svg(big, "t").size(), 300'000u);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("dez_batch_size_" + std::to_string(::getpid()));
    ASSERT_TRUE(dez::write_batch_page(b.runs, dir.string(), "t").ok());
    EXPECT_LT(std::filesystem::file_size(dir / "index.html"), 400'000u);
    // One mark a pixel and group of each parameter's strip.
    EXPECT_LT(std::filesystem::file_size(dir / "batch-params.svg"), 400'000u);
    // Every run in the table, the pictures of the 20 best on the page.
    const std::string page = read_file(dir / "index.html");
    std::size_t rows = 0, sections = 0;
    // Counts opening row tags: 1000 runs and one header row make the 1001 expected below.
    for (std::size_t at = 0; (at = page.find("<tr", at)) != std::string::npos; ++at) ++rows;
    for (std::size_t at = 0; (at = page.find("<details", at)) != std::string::npos; ++at)
        ++sections;
    EXPECT_EQ(rows, 1001u);
    EXPECT_EQ(sections, 20u);
    std::filesystem::remove_all(dir);
}

TEST(pictures, a_run_without_data_gives_well_formed_pictures) {
    // Empty tables, S values that are not finite: no axis breaks and no NaN is written.
    dez::pattern_table p;
    dez::anneal_trace a;
    a.rows.push_back({1, 0, NAN, 0, INFINITY});
    dez::grid_scan g;
    // The grid claims 3 by 3 points but holds a single one, and that is NaN, so the drawing may
    // not trust nx * ny as the number of points.
    g.nx = 3;
    g.ny = 3;
    g.points.push_back({0, 0, NAN});
    dez::tempering_trace t;
    t.rows.push_back({1, NAN, NAN, NAN, INFINITY});
    // Marking the search as ended brings its infinite polished S into the picture as well.
    t.ended = true;
    t.polished = INFINITY;
    for (const std::string& doc :
         {dez::pattern_svg(p, "t"), dez::anneal_svg({a}, "t"), dez::search_svg({t}, "t"),
          dez::search_svg({}, "t"), dez::grid_svg(g, "t"), dez::batch_s_svg({}, "t"),
          dez::batch_traces_svg({}, "t")}) {
        // These are the words that printf writes for values that are not finite. The search covers
        // the whole document, so fixed text such as a caption must not contain them either.
        for (const char* word : {"nan", "inf"}) {
            const std::size_t at = doc.find(word);
            EXPECT_EQ(at, std::string::npos) << doc.substr(at < 60 ? 0 : at - 60, 120);
        }
        // The closing tag and its newline are 7 characters, so this requires that nothing follows
        // them.
        EXPECT_EQ(doc.rfind("</svg>\n"), doc.size() - 7);
    }
}
