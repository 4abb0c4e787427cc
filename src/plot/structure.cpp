/*
 * Draws a crystal structure, or two structures laid over each other, as an SVG of three panels,
 * each looking along one cell axis. Fractional coordinates are turned into cartesian ones by the
 * cell matrix and then into pixels by the panel's frame, scale and origin, which are fitted to the
 * cell and to the points to be drawn. Atoms, bonds and contacts are worked out once for a
 * structure picture and drawn again in each panel. Opening a panel leaves an SVG group open that
 * the caller closes after drawing. The atom list is ordered by copy, and the bond drawing depends
 * on that.
 */
#include "plot/structure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calc/contacts.hpp"
#include "plot/svg.hpp"

namespace dez {

namespace {

// clang-format off
constexpr float covalent_table[] = {
    0.50f, 0.31f, 0.28f, 1.28f, 0.96f, 0.84f, 0.73f, 0.71f, 0.66f, 0.57f, 0.58f, 1.66f, 1.41f,
    1.21f, 1.11f, 1.07f, 1.05f, 1.02f, 1.06f, 2.03f, 1.76f, 1.70f, 1.60f, 1.53f, 1.39f, 1.39f,
    1.32f, 1.26f, 1.24f, 1.32f, 1.22f, 1.22f, 1.20f, 1.19f, 1.20f, 1.20f, 1.16f, 2.20f, 1.95f,
    1.90f, 1.75f, 1.64f, 1.54f, 1.47f, 1.46f, 1.42f, 1.39f, 1.45f, 1.44f, 1.42f, 1.39f, 1.39f,
    1.38f, 1.39f, 1.40f, 2.44f, 2.15f, 2.07f, 2.04f, 2.03f, 2.01f, 1.99f, 1.98f, 1.98f, 1.96f,
    1.94f, 1.92f, 1.92f, 1.89f, 1.90f, 1.87f, 1.75f, 1.87f, 1.70f, 1.62f, 1.51f, 1.44f, 1.41f,
    1.36f, 1.36f, 1.32f, 1.45f, 1.46f, 1.48f, 1.40f, 1.50f, 1.50f,
};
// Indexed by atomic number, so the position of an entry is its meaning. Entry 0, "X", also stands
// for numbers outside the table, such as 87.
constexpr const char* symbols[] = {
    "X",  "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si",
    "P",  "S",  "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu",
    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru",
    "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr",
    "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",
    "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn",
};
// clang-format on
constexpr int covalent_count = sizeof(covalent_table) / sizeof(covalent_table[0]);
// Taken from the array itself, so the bounds check in symbol follows when entries are added.
constexpr int symbol_count = sizeof(symbols) / sizeof(symbols[0]);

const char* symbol(int z) { return z >= 0 && z < symbol_count ? symbols[z] : "X"; }

// Colours of the elements as molecular viewers give them; carbon dark grey, hydrogen light.
const char* element_colour(int z) {
    // Elements without a case share the pink of the default, in the discs and in the legend alike.
    switch (z) {
    case 1: return "#e0e0e0";
    case 5: return "#ffb5b5";
    case 6: return "#555555";
    case 7: return "#3050f8";
    case 8: return "#e8251b";
    case 9: return "#7fd03b";
    case 14: return "#d0a070";
    case 15: return "#ff8000";
    case 16: return "#d4b81e";
    case 17: return "#1fb01f";
    case 26: return "#e06633";
    case 35: return "#a62929";
    case 53: return "#940094";
    default: return "#ff1493";
    }
}

// The disc of an atom: a quarter of its van der Waals radius.
double disc_radius(int z) { return 0.25 * vdw_radius(z); }

struct vec3 {
    double x = 0, y = 0, z = 0;
};
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(double s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of length zero gives the x axis instead of a division by zero, so no NaN reaches the
// coordinates of the drawing.
vec3 unit(vec3 a) {
    const double n = std::sqrt(dot(a, a));
    return n > 0 ? (1 / n) * a : vec3{1, 0, 0};
}

// The matrix product has no translation in it, so the function serves for differences of
// positions, as in bonds, as well as for positions.
vec3 cart(const group_info& g, const double f[3]) {
    double c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = g.tocart[i][0] * f[0] + g.tocart[i][1] * f[1] + g.tocart[i][2] * f[2];
    return {c[0], c[1], c[2]};
}

// The projection of a panel: the viewing axis u, right e1 and up e2.
struct frame {
    // Three perpendicular unit vectors with e1 x e2 = u. u therefore points out of the page
    // towards the viewer, and a larger dot product with u means nearer.
    vec3 u, e1, e2;
};

frame panel_frame(const group_info& g, int k) {
    const double ek[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
    // The next axis in cyclic order goes to the right: b for the view along a, c along b, a along
    // c. open_panel's caption names it by the same formula.
    const int n = (k + 1) % 3;
    const double en[3] = {n == 0 ? 1.0 : 0.0, n == 1 ? 1.0 : 0.0, n == 2 ? 1.0 : 0.0};
    frame f;
    f.u = unit(cart(g, ek));
    const vec3 next = cart(g, en);
    // In an oblique cell the next axis isn't perpendicular to u, so its part along u is taken away
    // before scaling. With right angles nothing is removed: for k = 0, e1 runs along b and e2
    // along c.
    f.e1 = unit(next - dot(next, f.u) * f.u);
    // u and e1 are perpendicular unit vectors, so the product already has length 1. Swapping the
    // factors would mirror the picture and turn the depth order round.
    f.e2 = cross(f.u, f.e1);
    return f;
}

// An atom as drawn: its site of the asymmetric unit, the copy it belongs to (0 the asymmetric
// unit itself) and the operator of that copy (-1 for the asymmetric unit).
struct drawn_atom {
    int site = 0, copy = 0, op = -1;
    // Cartesian position as drawn, with the lattice translation of its copy already included.
    vec3 c;
};

// The sites of each placed molecule, in the order they first appear.
std::vector<std::vector<int>> molecules(const solution& s) {
    std::vector<std::vector<int>> out;
    // Runs parallel to `out`: ids[n] is the molecule whose sites are out[n]. Molecule numbers
    // needn't start at 0 or be consecutive: sites of molecules 7, 7, 3 give {0, 1} and {2}.
    std::vector<int32_t> ids;
    for (int i = 0; i < s.nats; ++i) {
        const int32_t m = s.sites[static_cast<std::size_t>(i)].mol;
        const auto at = std::find(ids.begin(), ids.end(), m);
        if (at == ids.end()) {
            ids.push_back(m);
            out.push_back({i});
        } else
            out[static_cast<std::size_t>(at - ids.begin())].push_back(i);
    }
    return out;
}

// Pairs of sites of one placed molecule closer than the bond limit.
std::vector<std::pair<int, int>> bonds(const group_info& g, const solution& s) {
    std::vector<std::pair<int, int>> out;
    // With j > i each pair is found once, as (i, j) with the smaller index first.
    for (int i = 0; i < s.nats; ++i)
        for (int j = i + 1; j < s.nats; ++j) {
            const site& a = s.sites[static_cast<std::size_t>(i)];
            const site& b = s.sites[static_cast<std::size_t>(j)];
            if (a.mol != b.mol) continue;
            // The difference of the coordinates as stored, with no lattice translation tried, so a
            // molecule's sites have to lie together as one piece for its bonds to be found.
            const double d[3] = {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
            const vec3 c = cart(g, d);
            // Carbon and hydrogen give 0.73 + 0.31 = 1.04 plus the tolerance. The squares are
            // compared below, which saves a root for every pair.
            const double limit =
                double(covalent_radius(a.atnumber)) + covalent_radius(b.atnumber) + bond_tolerance;
            if (dot(c, c) < limit * limit) out.push_back({i, j});
        }
    return out;
}

// The asymmetric unit (copy 0) and the copies of each molecule under every operator, the centre
// of each copy moved into the cell, each place drawn once.
std::vector<drawn_atom> cell_contents(const group_info& g, const solution& s, int& ncopies) {
    std::vector<drawn_atom> out;
    for (int i = 0; i < s.nats; ++i) {
        const site& a = s.sites[static_cast<std::size_t>(i)];
        const double f[3] = {a.x, a.y, a.z};
        // The asymmetric unit comes first, as copy 0, where its coordinates put it. It isn't moved
        // into the cell.
        out.push_back({i, 0, -1, cart(g, f)});
    }
    ncopies = 0;
    // Given the largest size for expand_ops to fill, then cut to the count it returns.
    std::vector<frac_op> ops(max_ops);
    ops.resize(static_cast<std::size_t>(expand_ops(g, ops.data())));
    for (const std::vector<int>& mol : molecules(s)) {
        // The centres this molecule already occupies, in fractions of the cell. The first is its
        // own centre in the asymmetric unit, not moved into the cell. An operator that leaves the
        // molecule in place thus adds no copy if that centre is at 0.3, but if it is at 1.2 the
        // one moved to 0.2 counts as new and is drawn.
        std::vector<std::array<double, 3>> centres;
        {
            std::array<double, 3> c0 = {};
            for (int i : mol) {
                const site& a = s.sites[static_cast<std::size_t>(i)];
                c0[0] += a.x / static_cast<double>(mol.size());
                c0[1] += a.y / static_cast<double>(mol.size());
                c0[2] += a.z / static_cast<double>(mol.size());
            }
            centres.push_back(c0);
        }
        for (std::size_t o = 0; o < ops.size(); ++o) {
            std::vector<std::array<double, 3>> moved;
            std::array<double, 3> c = {};
            for (int i : mol) {
                std::array<double, 3> y;
                apply(ops[o], s.sites[static_cast<std::size_t>(i)], y.data());
                for (int k = 0; k < 3; ++k) c[k] += y[k] / static_cast<double>(mol.size());
                moved.push_back(y);
            }
            // One translation for the whole molecule, found from its centre. The copy stays in one
            // piece, and some of its atoms may stick out of the cell.
            double t[3];
            for (int k = 0; k < 3; ++k) {
                // A centre at 1.25 gets t = -1 and ends at 0.25; one at -0.1 gets t = 1 and ends
                // at 0.9. The 1e-9 keeps a centre that rounding put just below 0 at 0, where a
                // bare floor would send it to the far side of the cell.
                t[k] = -std::floor(c[k] + 1e-9);
                c[k] += t[k];
            }
            // On a symmetry element several operators bring the molecule to the same place. A
            // centre within 1e-3 of a cell edge of an earlier one in all three coordinates counts
            // as that place, and the copy is skipped.
            const bool known =
                std::any_of(centres.begin(), centres.end(), [&](const std::array<double, 3>& q) {
                    return std::fabs(q[0] - c[0]) < 1e-3 && std::fabs(q[1] - c[1]) < 1e-3 &&
                           std::fabs(q[2] - c[2]) < 1e-3;
                });
            if (known) continue;
            centres.push_back(c);
            // The number runs on over all molecules, so a copy number stands for one molecule
            // under one operator. Its atoms are appended together, which lets structure_svg find a
            // copy as an unbroken run of the list.
            ++ncopies;
            for (std::size_t n = 0; n < mol.size(); ++n) {
                const double f[3] = {moved[n][0] + t[0], moved[n][1] + t[1], moved[n][2] + t[2]};
                out.push_back({mol[n], ncopies, static_cast<int>(o), cart(g, f)});
            }
        }
    }
    return out;
}

// A panel's box on the page and its mapping from cartesian positions to pixels.
struct panel {
    frame f;
    // x0, y0 is the pixel of the cartesian origin and ppa the number of pixels to one unit of
    // cartesian length.
    double x0 = 0, y0 = 0, ppa = 1;
    // The second coordinate is subtracted because y grows downwards in SVG while e2 points up.
    point at(vec3 c) const { return {x0 + ppa * dot(c, f.e1), y0 - ppa * dot(c, f.e2)}; }
};

constexpr const char* axis_names[] = {"a", "b", "c"};

// Fits the cell and the points `extra` into the box, projected along axis k.
panel fit_panel(const group_info& g, int k, const std::vector<vec3>& extra, double bx, double by,
                double bw, double bh) {
    panel p;
    p.f = panel_frame(g, k);
    // Starts inverted, so the first point added sets both ends of each range.
    double lo1 = INFINITY, hi1 = -INFINITY, lo2 = INFINITY, hi2 = -INFINITY;
    auto add = [&](vec3 c, double r) {
        lo1 = std::min(lo1, dot(c, p.f.e1) - r);
        hi1 = std::max(hi1, dot(c, p.f.e1) + r);
        lo2 = std::min(lo2, dot(c, p.f.e2) - r);
        hi2 = std::max(hi2, dot(c, p.f.e2) + r);
    };
    // The bits of the number are the corner's coordinates: corner 5, binary 101, is (1, 0, 1).
    // Projected, any of the eight may be the outermost, so all are added.
    for (int corner = 0; corner < 8; ++corner) {
        const double f[3] = {double(corner & 1), double((corner >> 1) & 1),
                             double((corner >> 2) & 1)};
        add(cart(g, f), 0);
    }
    // The extra points get a margin of 0.6 in cartesian units, since atoms are drawn as discs with
    // a size; the cell corners get none.
    for (const vec3& c : extra) add(c, 0.6);
    const double pad = 14;
    // Kept above zero because both are divisors on the next line.
    const double w = std::max(hi1 - lo1, 1e-6), h = std::max(hi2 - lo2, 1e-6);
    // One scale for both directions, the smaller, so that everything fits and angles stay true. A
    // box of 340 x 360 leaves 312 x 332 inside the padding; an extent of 10 x 20 then gives
    // min(31.2, 16.6) = 16.6.
    p.ppa = std::min((bw - 2 * pad) / w, (bh - 2 * pad) / h);
    // Centred in the box.
    p.x0 = bx + bw / 2 - p.ppa * (lo1 + hi1) / 2;
    p.y0 = by + bh / 2 + p.ppa * (lo2 + hi2) / 2;
    return p;
}

void open_panel(svg& doc, const group_info& g, const panel& p, int k, double bx, double by,
                double bw, double bh) {
    doc.rect(bx, by, bw, bh, "fill=\"#fcfcfc\" stroke=\"#ccc\"");
    doc.text(bx + bw / 2, by - 6,
             std::string("along ") + axis_names[k] + " (" + axis_names[(k + 1) % 3] +
                 " to the right)",
             "text-anchor=\"middle\" font-size=\"12\"");
    // Left open on purpose: what the caller draws next belongs to this group, and the caller must
    // call close_group. The data attributes record the mapping of `at`, so cartesian positions in
    // the plane can be recovered from pixels.
    doc.open_group(std::string("class=\"panel\" data-axis=\"") + axis_names[k] + "\" data-x0=\"" +
                   num(p.x0, 4) + "\" data-y0=\"" + num(p.y0, 4) + "\" data-ppa=\"" +
                   num(p.ppa, 6) + "\"");
    // The cell's twelve edges, and the names of the two axes in the plane at their ends.
    for (int e = 0; e < 12; ++e) {
        // `along` is the axis the edge runs along and the two bits of `rest` place it on the other
        // two. Edge 6 has along = 1 and rest = 2, which gives the edge from (1, 0, 0) to (1, 1,
        // 0). rest = 0 picks the three edges that start at the origin, drawn darker and thicker.
        const int along = e / 4, rest = e % 4;
        double f0[3], f1[3];
        const int o1 = (along + 1) % 3, o2 = (along + 2) % 3;
        f0[along] = 0;
        f1[along] = 1;
        f0[o1] = f1[o1] = rest & 1;
        f0[o2] = f1[o2] = (rest >> 1) & 1;
        const point a = p.at(cart(g, f0)), b = p.at(cart(g, f1));
        doc.line(a.x, a.y, b.x, b.y,
                 std::string("class=\"cell\" stroke=\"") + (rest == 0 ? "#555" : "#aaa") +
                     "\" stroke-width=\"" + (rest == 0 ? "1.4" : "0.8") + "\"");
    }
    const double zero[3] = {0, 0, 0};
    const point o = p.at(cart(g, zero));
    doc.text(o.x - 4, o.y + 14, "0", "class=\"axis-label\" font-size=\"11\" fill=\"#555\"");
    // The two axes other than k; axis k points at the viewer and is projected onto the origin.
    for (int q = 1; q <= 2; ++q) {
        const int ax = (k + q) % 3;
        const double f[3] = {ax == 0 ? 1.0 : 0.0, ax == 1 ? 1.0 : 0.0, ax == 2 ? 1.0 : 0.0};
        const point e = p.at(cart(g, f));
        // The name is set 9 pixels beyond the end of the axis, in the direction from the origin.
        // The lower bound on n avoids a division by zero when both ends fall on one pixel.
        const double dx = e.x - o.x, dy = e.y - o.y, n = std::max(std::hypot(dx, dy), 1e-9);
        doc.text(e.x + 9 * dx / n - 3, e.y + 9 * dy / n + 4, axis_names[ax],
                 "class=\"axis-label\" font-size=\"13\" font-style=\"italic\" fill=\"#333\"");
    }
}

// The number is the site's place in the whole list counted from 1, not a count within its element:
// a carbon at index 4 is "C5".
std::string label(const solution& s, int i) {
    return std::string(symbol(s.sites[static_cast<std::size_t>(i)].atnumber)) +
           std::to_string(i + 1);
}

std::string fixed(double v, int d) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", d, v);
    return buf;
}

void legend_elements(svg& doc, const solution& s, double x, double y) {
    std::vector<int> zs;
    for (int i = 0; i < s.nats; ++i) {
        const int z = s.sites[static_cast<std::size_t>(i)].atnumber;
        // Each element is listed once, whatever the number of its atoms, and the sort below puts
        // them in order of atomic number.
        if (std::find(zs.begin(), zs.end(), z) == zs.end()) zs.push_back(z);
    }
    std::sort(zs.begin(), zs.end());
    for (int z : zs) {
        doc.circle(x + 6, y - 4, 6,
                   std::string("fill=\"") + element_colour(z) + "\" stroke=\"#000\" " +
                       "stroke-width=\"0.6\"");
        doc.text(x + 16, y, symbol(z), "");
        x += 44;
    }
}

constexpr int W = 1080, H = 540;
// Three boxes and two gaps from the left margin end at 15 + 3 * 340 + 2 * 10 = 1055, inside the
// width of 1080. The boxes end at 84 + 360 = 444, which leaves room for the legend line at 474. A
// change to one of these numbers has to keep both sums within W and H.
constexpr double box_top = 84, box_w = 340, box_h = 360, box_gap = 10, box_left = 15;

}  // namespace

// Numbers outside the table get 1.5, so an unknown element still has a radius to find bonds with.
float covalent_radius(int z) { return z >= 0 && z < covalent_count ? covalent_table[z] : 1.5f; }

std::string structure_svg(const group_info& g, const solution& s, std::string_view title) {
    int ncopies = 0;
    const std::vector<drawn_atom> atoms = cell_contents(g, s, ncopies);
    const std::vector<std::pair<int, int>> bonded = bonds(g, s);
    const contact_check check = check_contacts(g, s);
    // Room for 400 contacts, and that size is passed as the limit. After the resize, near.size()
    // is both the count printed in the heading and the number of red lines in each panel.
    std::vector<contact> near(400);
    near.resize(static_cast<std::size_t>(
        short_contacts(g, s, contact_margin, near.data(), static_cast<int>(near.size()))));
    // c.op is used below as an index into this list, so the contacts have to number the operators
    // in the order of expand_ops.
    std::vector<frac_op> ops(max_ops);
    ops.resize(static_cast<std::size_t>(expand_ops(g, ops.data())));
    // The far end of each contact: site j under its operator and lattice translation.
    std::vector<vec3> far;
    for (const contact& c : near) {
        double y[3];
        apply(ops[static_cast<std::size_t>(c.op)], s.sites[static_cast<std::size_t>(c.j)], y);
        for (int k = 0; k < 3; ++k) y[k] += c.shift[k];
        // far[n] belongs to near[n]; the drawing loop at the end of each panel pairs them by
        // index.
        far.push_back(cart(g, y));
    }

    svg doc(W, H, std::string(title) + ": structure");
    {
        // The copies take their look from style classes, one rule for each element present, such
        // as ".e6{fill:#555555}", so that a copy's circle carries a short class name in place of
        // its colours.
        std::string style = "<style>.copy{fill-opacity:0.35;stroke:#999;stroke-width:0.5}";
        std::vector<int> zs;
        for (int i = 0; i < s.nats; ++i) {
            const int z = s.sites[static_cast<std::size_t>(i)].atnumber;
            if (std::find(zs.begin(), zs.end(), z) != zs.end()) continue;
            zs.push_back(z);
            style += ".e" + std::to_string(z) + "{fill:" + element_colour(z) + "}";
        }
        doc.raw(style + "</style>\n");
    }
    const std::size_t nmol = molecules(s).size();
    doc.text(W / 2.0, 22, title, "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"");
    std::string what = std::to_string(nmol) + (nmol == 1 ? " molecule" : " molecules") +
                       " of the asymmetric unit (strong) and " + std::to_string(ncopies) +
                       (ncopies == 1 ? " copy" : " copies") + " in the cell (pale); ";
    // A negative distance means that no contact was found, and i, j and sum are then not read.
    if (check.shortest.distance >= 0) {
        const contact& c = check.shortest;
        what += "shortest contact " + fixed(c.distance, 2) + " \xC3\x85 (" + label(s, c.i) +
                "\xC2\xB7\xC2\xB7\xC2\xB7" + label(s, c.j) + ", radii sum " + fixed(c.sum, 2) +
                " \xC3\x85)";
    } else
        what += "no contact between molecules";
    // The data attribute holds the distance to five decimals where the text shows two, or "none".
    doc.text(W / 2.0, 40, what,
             "class=\"shortest\" data-shortest=\"" +
                 (check.shortest.distance >= 0 ? fixed(check.shortest.distance, 5)
                                               : std::string("none")) +
                 "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#333\"");
    doc.text(W / 2.0, 56,
             std::to_string(near.size()) + (near.size() == 1 ? " contact" : " contacts") +
                 " shorter than the sum of van der Waals radii less " + fixed(contact_margin, 1) +
                 " \xC3\x85 (red); bonds below the sum of covalent radii + " +
                 fixed(bond_tolerance, 2) + " \xC3\x85",
             "text-anchor=\"middle\" font-size=\"12\" fill=\"#333\"");

    // Copies and far contact ends are included, so what sticks out of the cell still falls inside
    // the box. The points are the same for the three panels, but each panel gets a scale of its
    // own.
    std::vector<vec3> extent;
    for (const drawn_atom& a : atoms) extent.push_back(a.c);
    for (const vec3& c : far) extent.push_back(c);
    for (int k = 0; k < 3; ++k) {
        const double bx = box_left + k * (box_w + box_gap);
        const panel p = fit_panel(g, k, extent, bx, box_top, box_w, box_h);
        open_panel(doc, g, p, k, bx, box_top, box_w, box_h);
        // Bonds of every copy, under the discs: those of the asymmetric unit one line each,
        // the copies' as one path.
        std::string copy_bonds;
        std::size_t first = 0;
        // Each pass takes one copy, the run of atoms from `first` to `end` with the same copy
        // number. The atom at `first` matches itself, so `end` moves on at least once and the loop
        // ends.
        while (first < atoms.size()) {
            std::size_t end = first;
            // For the copy at hand, the place in `atoms` of each site, or -1 where the copy
            // doesn't hold it.
            std::vector<int> where(static_cast<std::size_t>(s.nats), -1);
            while (end < atoms.size() && atoms[end].copy == atoms[first].copy) {
                where[static_cast<std::size_t>(atoms[end].site)] = static_cast<int>(end);
                ++end;
            }
            const bool asu = atoms[first].copy == 0;
            for (const auto& [i, j] : bonded) {
                const int a = where[static_cast<std::size_t>(i)],
                          b = where[static_cast<std::size_t>(j)];
                // A copy holds one molecule while `bonded` lists the bonds of all of them; those
                // of other molecules are skipped here.
                if (a < 0 || b < 0) continue;
                const point pa = p.at(atoms[static_cast<std::size_t>(a)].c),
                            pb = p.at(atoms[static_cast<std::size_t>(b)].c);
                if (!asu) {
                    // Every bond adds a move (M) and a line (L) to one path string, so the bonds
                    // of all copies become a single element.
                    for (const std::string& part :
                         {std::string("M"), num(pa.x, 1), std::string(" "), num(pa.y, 1),
                          std::string("L"), num(pb.x, 1), std::string(" "), num(pb.y, 1)})
                        copy_bonds += part;
                    continue;
                }
                doc.line(pa.x, pa.y, pb.x, pb.y,
                         "class=\"bond asu\" data-i=\"" + std::to_string(i) + "\" data-j=\"" +
                             std::to_string(j) + "\" stroke=\"#222\" stroke-width=\"2\"");
            }
            first = end;
        }
        if (!copy_bonds.empty())
            doc.raw("<path class=\"bond copy\" d=\"" + copy_bonds +
                    "\" fill=\"none\" stroke=\"#bbb\" stroke-width=\"1.2\"/>\n");
        // Discs from the far side to the near one.
        std::vector<std::size_t> order(atoms.size());
        // Indices are sorted and `atoms` is left as it is, because the next panel's bond pass
        // needs its atoms grouped by copy.
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // SVG paints later elements over earlier ones, so the smallest depth along u, the
        // farthest, comes first. Atoms of equal depth keep their list order, which makes the same
        // structure give the same file.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return dot(atoms[a].c, p.f.u) < dot(atoms[b].c, p.f.u);
        });
        for (std::size_t n : order) {
            const drawn_atom& a = atoms[n];
            const site& st = s.sites[static_cast<std::size_t>(a.site)];
            const point q = p.at(a.c);
            const bool asu = a.copy == 0;
            // The radius follows the panel's scale but stays at 1.5 pixels or more, so atoms
            // remain visible in a large cell.
            const double r = std::max(1.5, p.ppa * disc_radius(st.atnumber));
            if (asu)
                doc.circle(q.x, q.y, r,
                           "class=\"atom asu\" data-site=\"" + std::to_string(a.site) +
                               "\" data-mol=\"" + std::to_string(st.mol) + "\" fill=\"" +
                               element_colour(st.atnumber) +
                               "\" stroke=\"#000\" stroke-width=\"0.8\"");
            else
                // A copy by its element's class of the style sheet, to one decimal: a cell of
                // many molecules stays a small file.
                doc.raw("<circle cx=\"" + num(q.x, 1) + "\" cy=\"" + num(q.y, 1) + "\" r=\"" +
                        num(r, 1) + "\" class=\"atom copy e" + std::to_string(st.atnumber) +
                        "\" data-site=\"" + std::to_string(a.site) + "\"/>\n");
        }
        // Drawn after the discs so that the lines lie on top. Each runs from site i where the
        // asymmetric unit has it to the far end worked out above.
        for (std::size_t n = 0; n < near.size(); ++n) {
            const contact& c = near[n];
            const site& a = s.sites[static_cast<std::size_t>(c.i)];
            const double f[3] = {a.x, a.y, a.z};
            const point pa = p.at(cart(g, f)), pb = p.at(far[n]);
            doc.line(pa.x, pa.y, pb.x, pb.y,
                     "class=\"contact\" data-i=\"" + std::to_string(c.i) + "\" data-j=\"" +
                         std::to_string(c.j) + "\" data-d=\"" + fixed(c.distance, 4) +
                         "\" stroke=\"#e00000\" stroke-width=\"1.6\"");
        }
        // Closes the group open_panel left open; the legend below belongs to no panel.
        doc.close_group();
    }
    const double ly = box_top + box_h + 30;
    legend_elements(doc, s, box_left, ly);
    doc.line(box_left + 420, ly - 4, box_left + 442, ly - 4,
             "stroke=\"#e00000\" stroke-width=\"1.6\"");
    doc.text(box_left + 448, ly, "contact shorter than the radii allow", "");
    doc.circle(box_left + 720, ly - 4, 6, "fill=\"#555\" stroke=\"#000\" stroke-width=\"0.8\"");
    doc.text(box_left + 730, ly, "asymmetric unit", "");
    doc.circle(box_left + 860, ly - 4, 6,
               "fill=\"#555\" fill-opacity=\"0.35\" stroke=\"#999\" stroke-width=\"0.5\"");
    doc.text(box_left + 870, ly, "copies", "");
    return doc.finish();
}

// Draws both structures at the coordinates given: `moved` must already have been brought onto
// `ref`, and `rms` is only printed, not worked out here. Both are converted with the cell of `g`.
std::string overlay_svg(const group_info& g, const solution& ref, const solution& moved, double rms,
                        std::string_view ref_name, std::string_view moved_name,
                        std::string_view title) {
    constexpr const char* ref_colour = "#1f77b4";
    constexpr const char* moved_colour = "#ff7f0e";
    svg doc(W, H, std::string(title) + ": overlay");
    doc.text(W / 2.0, 22, title, "text-anchor=\"middle\" font-size=\"15\" font-weight=\"bold\"");
    doc.text(W / 2.0, 40,
             std::string(moved_name) + " (orange) moved onto " + std::string(ref_name) +
                 " (blue) by the operators, origin shift and inversion of the comparison",
             "text-anchor=\"middle\" font-size=\"12\" fill=\"#333\"");
    doc.text(W / 2.0, 56, "RMS distance " + fixed(rms, 3) + " \xC3\x85",
             "class=\"rms\" data-rms=\"" + fixed(rms, 5) +
                 "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\"");
    // The points of both structures go into one extent, so each panel maps them alike and a gap
    // between two atoms in the picture is a real difference.
    std::vector<vec3> extent;
    for (const solution* s : {&ref, &moved})
        for (int i = 0; i < s->nats; ++i) {
            const site& a = s->sites[static_cast<std::size_t>(i)];
            const double f[3] = {a.x, a.y, a.z};
            extent.push_back(cart(g, f));
        }
    for (int k = 0; k < 3; ++k) {
        const double bx = box_left + k * (box_w + box_gap);
        const panel p = fit_panel(g, k, extent, bx, box_top, box_w, box_h);
        open_panel(doc, g, p, k, bx, box_top, box_w, box_h);
        // The reference goes first, with wide, half-transparent bonds (4 pixels) and filled discs.
        // The moved structure lies over it with thin bonds (1.8) and open rings, so both can be
        // seen where they coincide.
        for (int which = 0; which < 2; ++which) {
            const solution& s = which == 0 ? ref : moved;
            const char* colour = which == 0 ? ref_colour : moved_colour;
            const char* cls = which == 0 ? "ref" : "moved";
            for (const auto& [i, j] : bonds(g, s)) {
                const site& a = s.sites[static_cast<std::size_t>(i)];
                const site& b = s.sites[static_cast<std::size_t>(j)];
                const double fa[3] = {a.x, a.y, a.z}, fb[3] = {b.x, b.y, b.z};
                const point pa = p.at(cart(g, fa)), pb = p.at(cart(g, fb));
                doc.line(pa.x, pa.y, pb.x, pb.y,
                         std::string("class=\"bond ") + cls + "\" stroke=\"" + colour +
                             "\" stroke-width=\"" + (which == 0 ? "4" : "1.8") + "\"" +
                             (which == 0 ? " stroke-opacity=\"0.55\"" : ""));
            }
            for (int i = 0; i < s.nats; ++i) {
                const site& a = s.sites[static_cast<std::size_t>(i)];
                const double f[3] = {a.x, a.y, a.z};
                const point q = p.at(cart(g, f));
                const double r = std::max(1.5, p.ppa * disc_radius(a.atnumber));
                if (which == 0)
                    doc.circle(q.x, q.y, r,
                               std::string("class=\"atom ref\" data-site=\"") + std::to_string(i) +
                                   "\" fill=\"" + colour + "\" fill-opacity=\"0.55\"");
                else
                    doc.circle(q.x, q.y, r * 0.75,
                               std::string("class=\"atom moved\" data-site=\"") +
                                   std::to_string(i) + "\" fill=\"none\" stroke=\"" + colour +
                                   "\" stroke-width=\"1.8\"");
            }
        }
        doc.close_group();
    }
    const double ly = box_top + box_h + 30;
    doc.circle(box_left + 6, ly - 4, 6,
               std::string("fill=\"") + ref_colour + "\" fill-opacity=\"0.55\"");
    doc.text(box_left + 16, ly, std::string(ref_name), "");
    doc.circle(box_left + 306, ly - 4, 5,
               std::string("fill=\"none\" stroke=\"") + moved_colour + "\" stroke-width=\"1.8\"");
    doc.text(box_left + 316, ly, std::string(moved_name) + ", moved", "");
    return doc.finish();
}

}  // namespace dez
