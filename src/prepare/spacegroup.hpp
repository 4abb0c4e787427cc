// Space groups for `dezidero setup` and `dezidero check`, from gemmi's tables: a symbol in any
// common spelling or a number (with ":setting") becomes the operator texts that "symt" reads;
// a list of operators is matched back to a group.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace dez {

using op_text = std::array<std::string, 3>;

struct group_setup {
    std::string error;   // empty when the symbol was understood
    std::string symbol;  // short Hermann-Mauguin symbol, e.g. "P21/c"
    std::string full;    // the full symbol with its setting, e.g. "P 1 21/c 1"
    int number = 0;      // International Tables number
    int order = 0;       // operators of the whole group, centring included
    bool centrosymmetric = false;
    // When the group's own setting has its inversion centre off the origin, the origin is
    // moved onto it: fractional coordinates of the new setting are the old ones minus this.
    double origin_shift[3] = {};
    // What "symt" gets: every operator, or for a centrosymmetric group the proper half, whose
    // partners the inversion at the origin adds. The identity comes first.
    std::vector<op_text> ops;
    // Every operator of the group in the tables' own setting, centring included, the rotation
    // by rows then the translation (as the program stores an operator).
    std::vector<std::array<double, 12>> all_ops;
};

// `text`: "P21/c", "P 1 21/c 1", "C2/c", "14", "227:2" and the like.
group_setup resolve_group(const std::string& text);

// An operator as the program stores it: the rotation by rows, then the translation.
using op_numbers = std::array<double, 12>;

// What a list of operators makes: whether they close into a group (with the inversion
// partners added when `centrosymmetric`), the group they match, and which of the usual pieces
// seem to be missing, compared with the group that `symbol` names.
struct group_check {
    bool closed = false;             // the operators (and partners) form a group
    std::string matched;             // full symbol of the group they are, or ""
    std::vector<std::string> notes;  // plain sentences: what is missing or extra
};
group_check check_group(const std::vector<op_numbers>& ops, bool centrosymmetric,
                        const std::string& symbol);

}  // namespace dez
