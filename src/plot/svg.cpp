/*
 * Builds an SVG document by appending to one string, so elements drawn later lie over earlier
 * ones. The constructor writes the head, title and white background, the drawing methods add one
 * element each, and finish closes what is open and hands the string out. Coordinates pass through
 * num, or whole-pixel rounding in steps, and text through xml_text. Attribute text and raw markup
 * go in unchanged, so the caller must have escaped them.
 */
#include "plot/svg.hpp"

#include <cmath>
#include <cstdio>

namespace dez {

namespace {

// The length of the valid UTF-8 sequence that starts at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    // These bounds apply to the second byte only; later bytes take the full range 0x80 to 0xBF. E0
    // 80 80 fails here, since 0x80 is below the raised bound 0xA0.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else
        return 0;
    // Must come before the continuation bytes are read, as a sequence cut off by the end of the
    // text would be read past its end.
    if (i + n > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
    // U+FFFE and U+FFFF are not characters of XML.
    if (n == 3 && c == 0xEF && b(i + 1) == 0xBF && b(i + 2) >= 0xBE) return 0;
    return n;
}

}  // namespace

std::string xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = utf8_length(text, i);
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                // Only one byte is skipped, so that reading resumes at the next possible start. E2
                // 82 41 gives two replacement characters and then keeps the A.
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t':
        case '\n': out += ' '; break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += "\xEF\xBF\xBD";
            else
                out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

std::string num(double v, int decimals) {
    // SVG has no notation for infinity or NaN, so such a value becomes 0 and the attribute stays
    // readable.
    if (!std::isfinite(v)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // Zeros are stripped only behind a decimal point; otherwise 100 with no decimals would shrink
    // to 1.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A small negative value rounds to this: -0.001 prints as -0.00 and is stripped to -0.
    if (s == "-0") s = "0";
    return s;
}

std::string base64(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left over, and padding fills the group to four characters: "M" gives
    // "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

svg::svg(int width, int height, std::string_view title) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
            std::to_string(width) + " " + std::to_string(height) +
            "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out_ += "<title>" + xml_text(title) + "</title>\n";
    out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
}

void svg::line(double x1, double y1, double x2, double y2, std::string_view attrs) {
    out_ += "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" +
            num(y2) + "\" ";
    out_.append(attrs);
    out_ += "/>\n";
}

void svg::rect(double x, double y, double w, double h, std::string_view attrs) {
    out_ += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
            num(h) + "\" ";
    out_.append(attrs);
    out_ += "/>\n";
}

void svg::circle(double cx, double cy, double radius, std::string_view attrs) {
    out_ += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(radius) + "\" ";
    out_.append(attrs);
    out_ += "/>\n";
}

void svg::polyline(const std::vector<point>& pts, std::string_view attrs, int decimals) {
    out_ += "<polyline points=\"";
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i > 0) out_ += ' ';
        out_ += num(pts[i].x, decimals) + "," + num(pts[i].y, decimals);
    }
    out_ += "\" fill=\"none\" ";
    out_.append(attrs);
    out_ += "/>\n";
}

// Differences are taken between rounded points, so rounding errors don't add up along the line.
// The points (10.4, 20), (12, 18.6), (13, 18.6) give "M10 20l2-1 1 0". No fill is written here,
// unlike in polyline and sticks, so `attrs` has to turn it off where the shape must not be filled.
void svg::steps(const std::vector<point>& pts, std::string_view attrs) {
    out_ += "<path ";
    out_.append(attrs);
    out_ += " d=\"";
    long px = 0, py = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const long x = std::lround(pts[i].x), y = std::lround(pts[i].y);
        if (i == 0) {
            out_ += 'M';
            out_ += std::to_string(x);
            out_ += ' ';
        } else {
            if (i == 1) out_ += 'l';
            const long dx = x - px;
            // A minus sign separates numbers by itself, and so does the letter l before the first
            // step, so a space is spent only where digits would run together.
            if (i > 1 && dx >= 0) out_ += ' ';
            out_ += std::to_string(dx);
            if (y - py >= 0) out_ += ' ';
            out_ += std::to_string(y - py);
            px = x;
            py = y;
            continue;
        }
        out_ += std::to_string(y);
        px = x;
        py = y;
    }
    out_ += "\"/>\n";
}

// Each stick runs from its point to the absolute height `to[i]`, not by a length. The shorter of
// the two lists sets how many are drawn.
void svg::sticks(const std::vector<point>& from, const std::vector<double>& to,
                 std::string_view attrs) {
    out_ += "<path d=\"";
    for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) {
        if (i > 0) out_ += ' ';
        out_ += 'M';
        out_ += num(from[i].x);
        out_ += ' ';
        out_ += num(from[i].y);
        out_ += 'V';
        out_ += num(to[i]);
    }
    out_ += "\" fill=\"none\" ";
    out_.append(attrs);
    out_ += "/>\n";
}

void svg::text(double x, double y, std::string_view content, std::string_view attrs) {
    out_ += "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" ";
    out_.append(attrs);
    out_ += '>';
    out_ += xml_text(content);
    out_ += "</text>\n";
}

// `png_file` is the content of the file, not a path. The aspect ratio is released so that the
// image fills the box exactly, and the xlink prefix relies on the namespace declared by the
// constructor.
void svg::png(double x, double y, double w, double h, const std::string& png_file,
              std::string_view attrs) {
    out_ += "<image x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
            num(h) + "\" preserveAspectRatio=\"none\" xlink:href=\"data:image/png;base64," +
            base64(png_file) + "\" ";
    out_.append(attrs);
    out_ += "/>\n";
}

void svg::open_group(std::string_view attrs) {
    out_ += "<g ";
    out_.append(attrs);
    out_ += ">\n";
    ++open_groups_;
}

// A close without an open group is ignored, which keeps a stray end tag out of the document.
void svg::close_group() {
    if (open_groups_ == 0) return;
    out_ += "</g>\n";
    --open_groups_;
}

// Groups opened in raw markup are not counted, so they must be closed in raw markup too; finish
// knows only those from open_group.
void svg::raw(std::string_view markup) { out_.append(markup); }

// Call this once and last: the text is moved out, and the object no longer holds a usable document
// afterwards.
std::string svg::finish() {
    while (open_groups_ > 0) close_group();
    out_ += "</svg>\n";
    return std::move(out_);
}

}  // namespace dez
