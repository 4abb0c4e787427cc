// A small SVG writer: a document is built as text in memory, element by element, with numbers
// written to two decimals at most (a hundredth of a pixel) and every text escaped for XML, so
// that any title a script gives yields a well-formed file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dez {

// `text` made fit for XML character data and attribute values: & < > " ' escaped, control
// bytes and bytes that are not valid UTF-8 replaced by U+FFFD.
std::string xml_text(std::string_view text);

// `v` with at most `decimals` decimals and no trailing zeros ("12.5", "-3", "0").
std::string num(double v, int decimals = 2);

struct point {
    double x, y;
};

class svg {
public:
    // A document of width x height pixels whose <title> is `title`.
    svg(int width, int height, std::string_view title);

    // Elements; `attrs` is extra attribute text (already escaped), such as
    // R"(class="obs" stroke="#000")".
    void line(double x1, double y1, double x2, double y2, std::string_view attrs);
    void rect(double x, double y, double w, double h, std::string_view attrs);
    void circle(double cx, double cy, double radius, std::string_view attrs);
    // A polyline through `pts`, with coordinates to `decimals` decimals.
    void polyline(const std::vector<point>& pts, std::string_view attrs, int decimals = 2);
    // A line through `pts` as a path of whole-pixel steps from the first point ("M x y l dx dy
    // dx dy ..."), the lightest form of a line of many points.
    void steps(const std::vector<point>& pts, std::string_view attrs);
    // A path of many short vertical segments ("M x y1 V y2" each), the light form of sticks.
    void sticks(const std::vector<point>& from, const std::vector<double>& to,
                std::string_view attrs);
    void text(double x, double y, std::string_view content, std::string_view attrs);
    // An embedded PNG image (base64 of the file) stretched over the box.
    void png(double x, double y, double w, double h, const std::string& png_file,
             std::string_view attrs);
    void open_group(std::string_view attrs);
    void close_group();
    // Raw markup, for what has no method of its own.
    void raw(std::string_view markup);

    // The finished document.
    std::string finish();

private:
    std::string out_;
    int open_groups_ = 0;
};

// Base64 of `bytes`, as data: URLs take it.
std::string base64(std::string_view bytes);

}  // namespace dez
