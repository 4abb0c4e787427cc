/*
 * Turns a typed space group into operator texts for "symt", and judges a given operator list
 * against a group. Both directions use the same lookup of the symbol or number in gemmi's tables,
 * and both count in gemmi's integer units of 1/DEN, so operators are compared exactly. Resolving
 * expands the centring, moves an inversion centre to the origin, drops the improper half and then
 * writes text. Checking rounds the given numbers onto the grid, adds inversion partners if asked,
 * tests closure and collects notes. It also resolves the named symbol again, so that operators
 * written by the first path are recognised.
 */
#include "prepare/spacegroup.hpp"

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numeric>
#include <set>

#include "core/run.hpp"

namespace dez {

namespace {

// Rotation elements and translations are both integers in units of 1/DEN: with DEN = 24, a
// rotation element of 1 is stored as 24 and a translation of 1/2 as 12.
constexpr int DEN = gemmi::Op::DEN;

std::string trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const auto b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Returns an entry of gemmi's static table, so the pointer stays valid and nobody frees it; null
// means the text was not understood.
const gemmi::SpaceGroup* find_group(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return nullptr;
    // A text that begins with a digit is settled entirely in this branch and never tried as a
    // symbol. The cast is needed because isdigit is undefined for negative char values.
    if (std::isdigit(static_cast<unsigned char>(t[0])) != 0) {
        std::size_t end = 0;
        int n = 0;
        try {
            n = std::stoi(t, &end);
        } catch (const std::exception&) {
            return nullptr;
        }
        if (n < 1 || n > 230) return nullptr;
        const gemmi::SpaceGroup* ref = nullptr;
        for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main)
            if (sg.number == n && sg.is_reference_setting()) {
                ref = &sg;
                break;
            }
        if (ref == nullptr) return nullptr;
        // What follows the digits must be nothing or a colon part: "14" gives the reference
        // setting, "14:P 1 21/n 1" goes on with the setting, and "14abc" is refused.
        const std::string rest = trim(t.substr(end));
        if (rest.empty()) return ref;
        if (rest[0] != ':') return nullptr;
        // A setting: the origin choice or axes ("227:2", "166:R"), or a full symbol of the
        // same group ("14:P 1 21/n 1").
        const std::string setting = trim(rest.substr(1));
        const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(setting);
        // A bare setting such as "2" is no symbol by itself, so it is attached to the reference
        // symbol: "227:2" becomes "F d -3 m:2".
        if (sg == nullptr)
            sg = gemmi::find_spacegroup_by_name(std::string(ref->hm) + ":" + setting);
        // The number has the last word: a full symbol after the colon that belongs to another
        // group, as in "14:C 1 2/c 1" (number 15), is refused.
        return sg != nullptr && sg->number == n ? sg : nullptr;
    }
    return gemmi::find_spacegroup_by_name(t);
}

bool is_proper(const gemmi::Op& op) { return op.det_rot() > 0; }

// One row of an operator in the notation of "symt": signed letters, then a fraction of one
// digit over one digit in [0, 1). False when the row cannot be written so.
bool row_text(const gemmi::Op& op, int i, std::string& out) {
    out.clear();
    for (int j = 0; j < 3; ++j) {
        const int c = op.rot[i][j];
        if (c == 0) continue;
        // Only coefficients of 0, 1 and -1 have a spelling here.
        if (c != DEN && c != -DEN) return false;
        if (c < 0)
            out += '-';
        else if (!out.empty())
            out += '+';
        out += "xyz"[j];
    }
    // The double remainder brings negative translations into 0..DEN-1 too: -6 becomes 18, which
    // the gcd of 6 reduces to 3/4.
    const int t = ((op.tran[i] % DEN) + DEN) % DEN;
    if (t != 0) {
        const int g = std::gcd(t, DEN);
        const int num = t / g, den = DEN / g;
        // 16/24 reduces to 2/3 and fits, while 2/24 reduces to 1/12 and needs two digits. A
        // numerator is below its denominator, so this one test covers both digits.
        if (den > 9) return false;
        out += '+';
        out += static_cast<char>('0' + num);
        out += '/';
        out += static_cast<char>('0' + den);
    }
    return !out.empty();
}

std::string full_symbol(const gemmi::SpaceGroup& sg) {
    std::string s = sg.hm;
    if (sg.ext != '\0') {
        s += ':';
        s += sg.ext;
    }
    return s;
}

using op_key = std::pair<std::array<int, 9>, std::array<int, 3>>;

// Sortable identity of an operator. Wrapping first makes operators that differ by whole cell edges
// equal, which every set lookup in check_group relies on.
op_key key(const gemmi::Op& op) {
    gemmi::Op w = op;
    w.wrap();
    op_key k;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) k.first[3 * i + j] = w.rot[i][j];
        k.second[i] = w.tran[i];
    }
    return k;
}

}  // namespace

// On failure `error` is set and the result may be partly filled: the symbol, number and even some
// of `ops` can already be there, so `error` has to be tested before the rest is used.
group_setup resolve_group(const std::string& text) {
    group_setup g;
    const gemmi::SpaceGroup* sg = find_group(text);
    if (sg == nullptr) {
        g.error = "unknown space group \"" + trim(text) +
                  "\" (give a symbol such as P21/c, P 1 21/n 1, C2/c, or a number such as 14 "
                  "or 227:2)";
        return g;
    }
    g.symbol = sg->short_name();
    g.full = full_symbol(*sg);
    g.number = sg->number;
    const gemmi::GroupOps gops = sg->operations();
    g.order = gops.order();
    std::vector<gemmi::Op> all;
    // The centring vectors form the outer loop, so the operators without centring come first and
    // the identity keeps its leading place.
    for (const gemmi::Op::Tran& cen : gops.cen_ops)
        for (const gemmi::Op& op : gops.sym_ops) {
            gemmi::Op o = op;
            for (int i = 0; i < 3; ++i) o.tran[i] += cen[i];
            all.push_back(o.wrap());
        }
    // Copied out before the origin is moved, so these stay in the setting of the tables while
    // `ops` may not.
    for (const gemmi::Op& o : all) {
        std::array<double, 12> n{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) n[3 * i + j] = static_cast<double>(o.rot[i][j]) / DEN;
            n[9 + i] = static_cast<double>(o.tran[i]) / DEN;
        }
        g.all_ops.push_back(n);
    }
    const gemmi::Op* inversion =
        gops.find_by_rotation({{{-DEN, 0, 0}, {0, -DEN, 0}, {0, 0, -DEN}}});
    g.centrosymmetric = inversion != nullptr;
    if (g.centrosymmetric) {
        // Move the origin onto the inversion centre t/2: x = x' + c turns (R, s) into
        // (R, R c + s - c). Translations are counted in 1/DEN, and t is even there.
        int c[3];
        for (int i = 0; i < 3; ++i) {
            const int t = ((inversion->tran[i] % DEN) + DEN) % DEN;
            if (t % 2 != 0) {
                g.error = "the inversion centre of " + g.full +
                          " lies at no origin the program "
                          "can take";
                return g;
            }
            // With t = 6 (1/4), c = 3 and the shift is 0.125. The inversion itself then gets the
            // translation -3 + 6 - 3 = 0, as the implied inversion partner requires.
            c[i] = t / 2;
            g.origin_shift[i] = static_cast<double>(c[i]) / DEN;
        }
        std::vector<gemmi::Op> half;
        // Works on copies of the operators. Rotation elements are multiples of DEN, so the integer
        // divisions below leave no remainder.
        for (gemmi::Op o : all) {
            for (int i = 0; i < 3; ++i)
                o.tran[i] += o.rot[i][0] * c[0] / DEN + o.rot[i][1] * c[1] / DEN +
                             o.rot[i][2] * c[2] / DEN - c[i];
            // Each improper operator is a proper one times the inversion, now at the origin, so
            // the proper half is enough to rebuild the group.
            if (is_proper(o)) half.push_back(o.wrap());
        }
        all = half;
    }
    // Tested after the halving: a centrosymmetric group of order 96 needs room for 48 operators
    // only.
    if (static_cast<int>(all.size()) > NSYM) {
        g.error = "the space group " + g.full + " needs " + std::to_string(all.size()) +
                  " operators in \"symt\"" +
                  (g.centrosymmetric ? " (half of its " + std::to_string(g.order) + ")" : "") +
                  ", and the program holds " + std::to_string(NSYM);
        return g;
    }
    for (const gemmi::Op& o : all) {
        op_text t;
        for (int i = 0; i < 3; ++i)
            if (!row_text(o, i, t[i])) {
                g.error = "an operator of " + g.full + " (" + o.triplet() +
                          ") cannot be written in the notation of \"symt\"";
                return g;
            }
        g.ops.push_back(t);
    }
    return g;
}

group_check check_group(const std::vector<op_numbers>& given, bool centrosymmetric,
                        const std::string& symbol) {
    group_check out;
    std::vector<gemmi::Op> ops;
    bool off_grid = false;
    for (const op_numbers& g : given) {
        gemmi::Op op = gemmi::Op::identity();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const double r = g[3 * i + j];
                // The comparison is exact, and NaN fails it as well, so a non-finite element is
                // flagged here before the next line replaces it by 0.
                if (r != 0 && r != 1 && r != -1) off_grid = true;
                op.rot[i][j] = static_cast<int>(std::lround(std::isfinite(r) ? r : 0)) * DEN;
            }
            const double tr = g[9 + i] * DEN;
            const double rounded = std::round(tr);
            // The tolerance is in units of 1/DEN: 0.3333 gives 7.9992 and passes as 8, while 0.333
            // gives 7.992 and is flagged.
            if (!std::isfinite(tr) || std::fabs(tr - rounded) > 1e-3) off_grid = true;
            // The bound keeps the conversion to int within range.
            op.tran[i] = std::isfinite(tr) && std::fabs(tr) < 1e6 ? static_cast<int>(rounded) : 0;
        }
        ops.push_back(op.wrap());
    }
    if (off_grid)
        out.notes.push_back("a rotation element is not 0, 1 or -1, or a translation is no "
                            "multiple of 1/24 of a cell edge, so the operators form no space "
                            "group");

    // `ops` stays as listed while `full` also receives the partners, so the notes can tell what
    // was written from what was implied.
    std::vector<gemmi::Op> full = ops;
    const gemmi::Op inversion{{{{-DEN, 0, 0}, {0, -DEN, 0}, {0, 0, -DEN}}}, {{0, 0, 0}}};
    bool improper_listed = false, has_inversion = false;
    for (const gemmi::Op& op : ops) {
        if (!is_proper(op)) improper_listed = true;
        // Only an inversion at the origin counts; one with a translation left after wrapping has
        // another key.
        if (key(op) == key(inversion)) has_inversion = true;
    }
    if (centrosymmetric)
        for (const gemmi::Op& op : ops)
            full.push_back(
                gemmi::Op{op.negated_rot(), {-op.tran[0], -op.tran[1], -op.tran[2]}}.wrap());
    std::set<op_key> set;
    bool duplicate = false;
    // `|=` does not short-circuit, so every operator is inserted even after the first duplicate.
    // From here on `set` holds the distinct operators.
    for (const gemmi::Op& op : full) duplicate |= !set.insert(key(op)).second;
    if (duplicate)
        out.notes.push_back(
            centrosymmetric && improper_listed
                ? "an operator is listed twice: with a negative count the inversion partner of "
                  "each operator is added, so list only one of each pair"
                : "an operator is listed twice");
    if (set.count(key(gemmi::Op::identity())) == 0)
        out.notes.push_back("the identity x y z is not among the operators");
    // Tries every ordered product. For x y z and -x y+1/2 -z, the second squared has the
    // translation 12 + 12 = 24, which the key folds to 0, so the identity is found.
    bool closed = true;
    for (const gemmi::Op& a : full)
        for (const gemmi::Op& b : full)
            if (set.count(key(a.combine(b))) == 0) closed = false;
    // Operators off the grid were rounded above, so closure of the rounded ones proves nothing
    // about those given.
    out.closed = closed && !off_grid;

    gemmi::GroupOps gops;
    try {
        std::vector<gemmi::Op> unique;
        std::set<op_key> seen;
        for (const gemmi::Op& op : full)
            if (seen.insert(key(op)).second) unique.push_back(op);
        // The identity first, as gemmi's tables have it.
        std::stable_partition(unique.begin(), unique.end(), [](const gemmi::Op& op) {
            return key(op) == key(gemmi::Op::identity());
        });
        gops = gemmi::split_centering_vectors(unique);
        // Completes an unclosed list, so that the group it was probably meant to be can be named
        // in the note below.
        if (!out.closed && !off_grid) gops.add_missing_elements();
        if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(gops))
            out.matched = full_symbol(*sg);
    } catch (const std::exception&) {
        out.matched.clear();
    }
    if (!out.closed && !off_grid)
        out.notes.push_back("the operators do not form a group: products of two of them are "
                            "missing" +
                            (out.matched.empty()
                                 ? std::string()
                                 : "; with them they would make " + out.matched + " (" +
                                       std::to_string(gops.order()) + " operators)"));

    const gemmi::SpaceGroup* named = find_group(symbol);
    // A blank symbol also gives a null `named`; testing it first keeps it from being reported as
    // unknown too.
    if (trim(symbol).empty())
        out.notes.push_back("the script names no space group (\"spacegroup\")");
    else if (named == nullptr)
        out.notes.push_back("the symbol \"" + trim(symbol) +
                            "\" is no space group that gemmi "
                            "knows");
    if (named != nullptr) {
        const gemmi::GroupOps want = named->operations();
        const bool want_centro = want.is_centrosymmetric();
        if (want_centro && !centrosymmetric && !has_inversion)
            out.notes.push_back("the group " + full_symbol(*named) +
                                " is centrosymmetric, but the count is positive and -x -y -z "
                                "is not listed: the inversion seems to be missing (a negative "
                                "count adds it)");
        if (!want_centro && centrosymmetric)
            out.notes.push_back("the group " + full_symbol(*named) +
                                " is not centrosymmetric, but the negative count adds an "
                                "inversion partner to every operator");
        // The zero vector is among the centring vectors, so more than one means a centred cell.
        // For C centring both 0 0 0 and 1/2 1/2 0 must be found; the first is the identity, so a
        // missing identity lowers the count as well.
        if (want.cen_ops.size() > 1) {
            std::size_t found = 0;
            for (const gemmi::Op::Tran& c : want.cen_ops) {
                gemmi::Op t = gemmi::Op::identity();
                t.tran = c;
                found += set.count(key(t));
            }
            if (found < want.cen_ops.size())
                out.notes.push_back("the group " + full_symbol(*named) + " is centred (" +
                                    std::string(1, named->centring_type()) +
                                    "), but its centring translations are not all among the "
                                    "operators (the program adds no centring)");
        }
        // The operators that setup writes for the symbol count as its own setting.
        std::set<op_key> written;
        // Resolving may have moved the origin, and the operators then differ from those of the
        // tables though they are right for this symbol.
        const group_setup mine = resolve_group(symbol);
        for (const op_text& t : mine.ops) {
            gemmi::Op op = gemmi::parse_triplet(t[0] + "," + t[1] + "," + t[2]);
            written.insert(key(op));
            // A centrosymmetric group was written as its proper half, so the partners are added
            // back before the comparison with `set`, which has them too.
            if (mine.centrosymmetric)
                written.insert(
                    key(gemmi::Op{op.negated_rot(), {-op.tran[0], -op.tran[1], -op.tran[2]}}));
        }
        // The error is tested because a failed resolve can leave a partial operator list.
        const bool as_written = mine.error.empty() && written == set;
        const int have = static_cast<int>(set.size());
        // The order is compared first, on distinct operators with partners and centring included.
        // Only with equal orders is a different setting reported, and an unclosed list gets
        // neither note.
        if (out.closed && have != want.order())
            out.notes.push_back("the operators make a group of " + std::to_string(have) +
                                " operators, and " + full_symbol(*named) + " has " +
                                std::to_string(want.order()));
        else if (out.closed && !as_written && !out.matched.empty() &&
                 out.matched != full_symbol(*named))
            out.notes.push_back("the operators are those of " + out.matched + ", not of " +
                                full_symbol(*named) +
                                " in gemmi's setting (another origin or "
                                "axes may be meant)");
    }
    return out;
}

}  // namespace dez
