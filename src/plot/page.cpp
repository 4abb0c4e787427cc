/*
 * Turns the record of one run, or the list of runs of a batch, into files in a folder. Both public
 * writers create the folder first, then hand every document to one helper that notes the names
 * written and, after a failure, writes nothing more, so the `written` they return holds the first
 * error and the files made before it. The batch page is built as one string from the runs sorted
 * by final S. That order sets the ranks, the best run and which runs get their pictures shown. The
 * page itself is written last.
 */
#include "plot/page.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/whole_file.hpp"
#include "plot/axes.hpp"
#include "plot/structure.hpp"
#include "plot/svg.hpp"

namespace dez {

namespace {

// An existing folder is no error. The outcome is read from `ec`, not from the return value of
// create_directories, which is false when there was nothing to create.
bool make_folder(const std::string& dir, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create folder \"" + dir + "\": " + ec.message();
        return false;
    }
    return true;
}

void put(written& w, const std::string& dir, const std::string& name, const std::string& text) {
    // Once an error is set every later call returns here, so callers can put one file after
    // another without checking, and the first message is not overwritten.
    if (!w.ok()) return;
    if (write_text_file(dir + "/" + name, text, w.error)) w.files.push_back(name);
}

// A relative file name made safe for an href: every byte outside the unreserved set and '/'
// percent-encoded, so that no name can become a scheme or leave its attribute.
std::string href(std::string_view name) {
    // A space (0x20) becomes "%20", and the two UTF-8 bytes C3 A9 become "%C3%A9". '/' is kept so
    // that a path of folder and file stays a path.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : name) {
        // Made unsigned before the shifts: where char is signed, a byte above 0x7F would give a
        // negative index into `hex`.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += static_cast<char>(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Text for a <pre> block: escaped, its line breaks kept.
std::string xml_text_lines(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    // `<=` allows one more pass with at == size when the text ends in a line break. substr is
    // valid there and gives an empty piece, after which the loop breaks. "a\nb" gives "a", a
    // break, then "b".
    while (at <= text.size()) {
        const std::size_t nl = text.find('\n', at);
        out += xml_text(text.substr(at, nl == std::string_view::npos ? nl : nl - at));
        if (nl == std::string_view::npos) break;
        out += '\n';
        at = nl + 1;
    }
    return out;
}

// Four decimals, or "-" for NaN and the infinities, which a run without a final S carries. The RMS
// of a structure group is printed by it too.
std::string s_text(double s) {
    if (!std::isfinite(s)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", s);
    return buf;
}

// The shortest contact, "impossible" after it when the structure cannot be a crystal's.
std::string contact_text(const batch_run& b) {
    // The result is markup (an entity, perhaps a <b>), so it goes into the page as it is; passing
    // it through xml_text would show the tags as text.
    if (b.contact < 0) return "-";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f &#197;", b.contact);
    return std::string(buf) + (b.impossible ? " <b>impossible</b>" : "");
}

// This many of the best runs get a section with their pictures, and the table links run names to
// those sections alone.
constexpr std::size_t shown_runs = 20;
constexpr long max_summary_lines = 250;

// A picture of the page: the file at its natural size (narrowed to the page when wider), and a
// link to it. `src` is already fit for an href.
std::string picture(const std::string& src, std::string_view alt, std::string_view id,
                    bool lazy = false) {
    // `src` and `id` are inserted unescaped and only `alt` is escaped here, so callers pass `src`
    // through href or use a fixed name. An empty `id` leaves the attribute out.
    return "<a href=\"" + src + "\"><img " + (id.empty() ? "" : "id=\"" + std::string(id) + "\" ") +
           (lazy ? "loading=\"lazy\" " : "") + "src=\"" + src + "\" alt=\"" + xml_text(alt) +
           "\"></a>\n";
}

// Groups 0 to 8 have a colour of their own; 9 and above share the grey of runs without a group
// (-1).
const char* group_fill(int group) {
    return group >= 0 && group < 9 ? series_colour(group) : "#b0b0b0";
}

}  // namespace

bool write_text_file(const std::string& path, const std::string& text, std::string& error) {
    return write_whole_file(path, text, error);
}

written write_run_plots(const picture_data& rec, const std::string& dir, std::string_view title,
                        const solution* structure, const group_info* group) {
    written w;
    if (!make_folder(dir, w.error)) return w;
    if (!rec.patterns.empty()) {
        put(w, dir, "pattern.svg", pattern_svg(rec.patterns.back(), title));
        put(w, dir, "pattern-profile.svg", pattern_profile_svg(rec.patterns.back(), title));
    }
    // Both pointers default to null, so a caller without a structure still gets the other
    // pictures.
    if (structure != nullptr && group != nullptr && structure->nats > 0 && group->nsym > 0)
        put(w, dir, "structure.svg", structure_svg(*group, *structure, title));
    // A trace may be present with no rows, so the list being non-empty isn't enough. One trace
    // with rows is, and anneal_svg then receives the whole list.
    bool annealed = false;
    for (const anneal_trace& a : rec.anneals) annealed = annealed || !a.rows.empty();
    if (annealed) put(w, dir, "anneal.svg", anneal_svg(rec.anneals, title));
    if (!rec.searches.empty()) put(w, dir, "search.svg", search_svg(rec.searches, title));
    // The first scan is "grid.svg" and the numbering goes on from 2: i = 1 gives "grid-2.svg".
    for (std::size_t i = 0; i < rec.grids.size(); ++i)
        put(w, dir, i == 0 ? std::string("grid.svg") : "grid-" + std::to_string(i + 1) + ".svg",
            grid_svg(rec.grids[i], title));
    return w;
}

written write_batch_page(const std::vector<batch_run>& runs, const std::string& dir,
                         std::string_view title, std::string_view summary,
                         std::string_view summary_file, const std::vector<group_picture>& groups) {
    written w;
    if (!make_folder(dir, w.error)) return w;
    put(w, dir, "batch-s.svg", batch_s_svg(runs, title));
    put(w, dir, "batch-traces.svg", batch_traces_svg(runs, title));
    // One run with parameters is enough for the picture. The same flag decides below whether the
    // page shows it, so the page doesn't refer to a file that wasn't made.
    const bool params =
        std::any_of(runs.begin(), runs.end(), [](const batch_run& b) { return !b.params.empty(); });
    if (params) put(w, dir, "batch-params.svg", batch_params_svg(runs, title));
    for (const group_picture& p : groups) put(w, dir, p.file, p.svg);

    // The runs by final S, those without one last.
    std::vector<const batch_run*> order;
    // Pointers into `runs`, which stays unchanged throughout, so that sorting moves no traces or
    // file lists.
    for (const batch_run& b : runs) order.push_back(&b);
    // Finiteness is compared before the values because NaN under `<` would break the ordering
    // std::stable_sort requires. Runs without a finite S compare equal and keep their batch order:
    // S of 3, NaN, 1 gives 1, 3, NaN.
    std::stable_sort(order.begin(), order.end(), [](const batch_run* a, const batch_run* b) {
        const bool fa = std::isfinite(a->final_s), fb = std::isfinite(b->final_s);
        if (fa != fb) return fa;
        return fa && a->final_s < b->final_s;
    });

    // Runs whose pictures the page shows; the rest are linked from the table.
    const std::size_t shown = std::min<std::size_t>(order.size(), shown_runs);
    const std::string t = xml_text(title);
    std::string h;
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    h += "<title>" + t + "</title>\n";
    // The nth-child rules address table columns by position: run (2) and everything from group (5)
    // on align left, the numbers right. A column added or moved in the table below needs them
    // changed too.
    h +=
        "<style>\n"
        "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:1700px}\n"
        "table{border-collapse:collapse;font-size:13px}\n"
        "th,td{border:1px solid #ccc;padding:2px 8px;text-align:right}\n"
        "th{background:#f0f0f0}td:nth-child(2),td:nth-child(n+5){text-align:left}\n"
        "tr.best td{font-weight:bold;background:#fff6cc}\n"
        "td i{display:inline-block;width:12px;height:12px;margin-right:4px;vertical-align:middle}\n"
        ".pics img{margin:4px;border:1px solid #ddd;"
        "vertical-align:top}\n"
        "details{margin:6px 0}summary{cursor:pointer}\n"
        "pre{font-size:12px;background:#fafafa;border:1px solid #ddd;padding:6px;"
        "max-height:420px;overflow:auto}\n"
        ".scroll{max-height:420px;overflow:auto;display:inline-block}\n"
        "</style>\n</head>\n<body>\n";
    h += "<h1>" + t + "</h1>\n";

    // Finite values sort first, so a non-finite front means that no run has an S, and the verdict
    // is left out.
    if (!order.empty() && std::isfinite(order.front()->final_s)) {
        const batch_run& b = *order.front();
        std::size_t same = 0;
        // The best run counts itself. The test on b.group keeps runs without a group, all -1, from
        // counting as one group.
        for (const batch_run* o : order) same += o->group == b.group && b.group >= 0;
        h += "<p id=\"verdict\">Best run: <a href=\"#" + href(b.name) + "\">" + xml_text(b.name) +
             "</a>, S = " + s_text(b.final_s);
        if (b.group >= 0)
            h += "; " + std::to_string(same) + " of " + std::to_string(runs.size()) +
                 " runs ended in its structure group (group 1)";
        h += ".</p>\n";
    }
    h += "<div class=\"pics\">\n";
    h += picture("batch-s.svg", "final S of every run", "batch-s");
    h += picture("batch-traces.svg", "best S of every run as it searched", "batch-traces");
    if (params)
        h += picture("batch-params.svg", "the final parameters of every run", "batch-params");
    h += "</div>\n";

    // Each structure group by its best run: the structure, and its overlay on the best run.
    if (!groups.empty()) {
        h += "<h2>Structure groups</h2>\n";
        for (const group_picture& p : groups) {
            // Compares addresses, so `p` has to stay a reference; a copy would never equal the
            // front element.
            const bool lazy = &p != &groups.front();  // the best group's pictures load first
            // The run is looked up by name. When it isn't among `runs`, its S and structure
            // picture are left out, while the heading and the overlay still appear.
            const auto b = std::find_if(runs.begin(), runs.end(),
                                        [&](const batch_run& r) { return r.name == p.run; });
            h += "<h3 id=\"group-" + std::to_string(p.group + 1) + "\">Group " +
                 std::to_string(p.group + 1) + ": best run <a href=\"#" + href(p.run) + "\">" +
                 xml_text(p.run) + "</a>";
            if (b != runs.end()) h += ", S = " + s_text(b->final_s);
            h +=
                ", RMS to the best run " + s_text(p.rms) + " \xC3\x85</h3>\n<div class=\"pics\">\n";
            if (b != runs.end() && std::find(b->pictures.begin(), b->pictures.end(),
                                             "structure.svg") != b->pictures.end())
                h += picture(href(p.run) + "/structure.svg", "structure of " + p.run, "", lazy);
            h += picture(href(p.file), "overlay of " + p.run + " on the best run", "", lazy);
            h += "</div>\n";
        }
    }

    // The table: one row a run, its files and pictures linked (cells close themselves, which
    // keeps a table of a thousand runs light).
    // The summary as it is; a long one (a large batch) by a link to its file, which keeps the
    // page light: the table below lists every run anyway.
    const auto lines = std::count(summary.begin(), summary.end(), '\n');
    // Length is counted in line breaks: 251 of them with a `summary_file` give the link, but
    // without a file name the text is printed whatever its length.
    if (!summary.empty() && (lines <= max_summary_lines || summary_file.empty()))
        h += "<h2>Summary</h2>\n<pre id=\"summary-text\">" + xml_text_lines(summary) + "</pre>\n";
    else if (!summary.empty())
        h += "<h2>Summary</h2>\n<p id=\"summary-text\">" + std::to_string(lines) +
             " lines, in <a href=\"" + href(summary_file) + "\">" + xml_text(summary_file) +
             "</a>.</p>\n";
    h += "<h2>Runs</h2>\n<div class=\"scroll\">\n<table id=\"summary\">\n";
    h += "<tr><th>rank<th>run<th>seed<th>final S<th>group<th>shortest contact<th>status<th>files"
         "<th>pictures\n";
    for (std::size_t i = 0; i < order.size(); ++i) {
        const batch_run& b = *order[i];
        const std::string folder = href(b.name) + "/";
        // Groups are numbered from 0 in the data and from 1 on the page. A name links to its
        // section only below `shown`, since later runs have none.
        h += std::string(i == 0 ? "<tr class=\"best\">" : "<tr>") + "<td>" + std::to_string(i + 1) +
             "<td>" +
             (i < shown ? "<a href=\"#" + href(b.name) + "\">" + xml_text(b.name) + "</a>"
                        : xml_text(b.name)) +
             "<td>" + std::to_string(b.seed) + "<td>" + s_text(b.final_s) +
             "<td><i style=\"background:" + group_fill(b.group) + "\"></i>" +
             (b.group >= 0 ? std::to_string(b.group + 1) : std::string("-")) + "<td>" +
             contact_text(b) + "<td>" + xml_text(b.status.empty() ? "ok" : b.status) + "<td>";
        for (const std::string& f : b.files)
            h += "<a href=\"" + folder + href(f) + "\">" + xml_text(f) + "</a> ";
        h += "<td>";
        for (const std::string& f : b.pictures)
            h += "<a href=\"" + folder + href(f) + "\">" + xml_text(f) + "</a> ";
        h += "\n";
    }
    h += "</table>\n</div>\n";

    // The pictures of the best runs, the best one's open; the others load when opened.
    if (shown == order.size())
        h += "<h2>Pictures of each run</h2>\n";
    else
        h += "<h2>Pictures of the " + std::to_string(shown) + " best runs</h2>\n";
    for (std::size_t i = 0; i < shown; ++i) {
        const batch_run& b = *order[i];
        const std::string folder = href(b.name) + "/";
        // The id is the same href() string the links carry after '#', so the two must be changed
        // together.
        h += std::string("<details id=\"") + href(b.name) + "\"" + (i == 0 ? " open" : "") +
             "><summary>" + xml_text(b.name) + ": S = " + s_text(b.final_s) + ", group " +
             (b.group >= 0 ? std::to_string(b.group + 1) : std::string("-")) +
             "</summary>\n<div class=\"pics\">\n";
        // Loaded lazily, so that the pictures in closed sections aren't all fetched when the page
        // opens.
        for (const std::string& p : b.pictures) h += picture(folder + href(p), p, "", true);
        h += "</div>\n</details>\n";
    }
    h += "</body>\n</html>\n";
    // Written after the pictures it shows. If one of those failed, put does nothing here and no
    // new page is left pointing at missing pictures.
    put(w, dir, "index.html", h);
    return w;
}

}  // namespace dez
