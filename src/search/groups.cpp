// The parameter groups of the search, read from the statements of the structure program: one
// block per "getmol", its position, its body angles and each of its torsions.
#include "search/groups.hpp"

#include <cstdlib>
#include <cstring>

#include "builder/structure.hpp"
#include "core/words.hpp"
#include "search/hops.hpp"

namespace dez {

namespace {

// Statement keyword at the start of a program line, and its argument text.
bool starts(const char* line, const char* key, const char*& args) {
    const std::size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    // Skips the one character after the keyword. A line that is the keyword alone gives an empty
    // text, as line + n + 1 would lie past its terminator.
    args = std::strlen(line) > n ? line + n + 1 : "";
    return true;
}

int axis_of(const char* w) {
    int k = w[0] - 'x';
    // A capital lies below 'x' and gives a negative k, so it is tried again from 'X': both y and Y
    // give 1.
    if (k < 0 || k > 2) k = w[0] - 'X';
    return k >= 0 && k <= 2 ? k : -1;
}

}  // namespace

void find_groups(run& r, search_groups& g) {
    g = search_groups{};
    int group_of[NPAR];
    for (int& x : group_of) x = -1;
    // Makes a group of those of the n parameters that no earlier group holds. The index is
    // returned only when all n joined: 3, 4, 4 makes a group of 3 and 4 but returns -1, so the
    // caller ties no body move to an incomplete set.
    const auto add_group = [&](const int* pars, int n, int torsion) {
        int added = 0;
        for (int i = 0; i < n; ++i) {
            const int p = pars[i];
            if (p < 0 || p >= r.npar || group_of[p] >= 0) continue;
            group_of[p] = g.ngroups;
            g.members[g.first[g.ngroups] + added++] = p;
        }
        if (added == 0) return -1;
        g.torsion[g.ngroups] = torsion;
        g.body[g.ngroups] = -1;
        ++g.ngroups;
        // The end of this group is the start of the next: from first[0] = 0, three members set
        // first[1] to 3.
        g.first[g.ngroups] = g.first[g.ngroups - 1] + added;
        return added == n ? g.ngroups - 1 : -1;
    };

    // One block per "getmol": its torsions, body angles and placement.
    struct block {
        int ntors = 0, tors[NPAR] = {};
        int norient = 0, orient[NPAR] = {}, axis[NPAR] = {};
        bool fixed_turn = false, torsion_after_turn = false;
        int nput = 0;
        float fixed[3] = {};
        int pos[3] = {};
        int atom0 = 0;
        int mol = 0;
    };
    block b;
    int placed = 0, natoms = 0;
    const auto close_block = [&]() {
        // The numbers are signed and count from 1, with 0 for no parameter: 5 and -5 both become
        // position 4. Zeros are closed up, so pos matches b.pos index by index only when n is 3,
        // which shifts requires.
        int pos[3], n = 0;
        for (int k : b.pos)
            if (k != 0) pos[n++] = (k > 0 ? k : -k) - 1;
        add_group(pos, n, -1);
        const int turns = add_group(b.orient, b.norient, -1);
        // Three body angles of their own, with no fixed turn among them, can be turned about
        // any axis.
        const bool shifts =
            b.nput == 1 && n == 3 && pos[0] != pos[1] && pos[1] != pos[2] && pos[0] != pos[2];
        // turns is -1 when a body angle is repeated or already belongs to an earlier group, since
        // changing it would then move something else as well.
        if (turns >= 0 && b.norient == 3 && !b.fixed_turn) {
            body_move& m = g.bodies[g.nbodies];
            for (int j = 0; j < 3; ++j) {
                m.orient[j] = b.orient[j];
                m.axis[j] = b.axis[j];
                m.fixed[j] = b.fixed[j];
                m.pos[j] = b.pos[j];
            }
            principal_axes(r.molecule[b.mol], m.centre, m.axes);
            m.placed = shifts;
            for (int j = 0; j < 3; ++j)
                if (m.placed &&
                    (pos[j] == m.orient[0] || pos[j] == m.orient[1] || pos[j] == m.orient[2]))
                    m.placed = false;
            g.body[turns] = g.nbodies++;
        }
        const bool root = b.norient == 3 && !b.fixed_turn && !b.torsion_after_turn && shifts;
        for (int i = 0; i < b.ntors; ++i) {
            torsion_move& t = g.tors[b.tors[i]];
            t.root = root;
            if (root) {
                t.atom0 = b.atom0;
                for (int j = 0; j < 3; ++j) {
                    t.orient[j] = b.orient[j];
                    t.axis[j] = b.axis[j];
                    t.fixed[j] = b.fixed[j];
                    t.pos[j] = b.pos[j];
                }
                // The torsion's own parameter must not also be one of the angles or positions that
                // a root-side turn needs.
                for (int j = 0; j < 3; ++j)
                    if (t.orient[j] == t.par || pos[j] == t.par) t.root = false;
            }
            const int one = t.par;
            // The group refers to the torsion entry only when the root side can turn. A parameter
            // that is already in a group gets no second one.
            add_group(&one, 1, t.root ? b.tors[i] : -1);
        }
        b = block{};
    };
    bool open = false;
    for (int l = 0; l < NPUTCMD && r.putcmd[l][0] != '\0'; ++l) {
        const char* line = r.putcmd[l];
        const char* args = nullptr;
        if (starts(line, "getmol", args)) {
            if (open) close_block();
            open = true;
            init_pluck(r, args);
            const int m = word_int(pluck(r));
            // A molecule number outside the table leaves natoms at 0, so its torsions fail the
            // atom check below and it adds nothing to placed.
            natoms = m >= 0 && m < NMOL ? r.molecule[m].natinmol : 0;
            b.mol = m >= 0 && m < NMOL ? m : 0;
        } else if (starts(line, "rot_axis", args)) {
            init_pluck(r, args);
            torsion_move t;
            t.i1 = word_int(pluck(r));
            t.i2 = word_int(pluck(r));
            t.par = word_int(pluck(r)) - 1;
            // A torsion skipped here or below keeps a valid parameter in the search: the last loop
            // gives it a group of its own if nothing else claims it.
            if (t.par < 0 || t.par >= r.npar || g.ntors >= NPAR) continue;
            if (t.i1 < 1 || t.i2 < 1 || t.i1 > natoms || t.i2 > natoms) continue;
            if (b.norient > 0 || b.fixed_turn) b.torsion_after_turn = true;
            g.tors[g.ntors] = t;
            b.tors[b.ntors++] = g.ntors++;
        } else if (starts(line, "rot_body_fix", args)) {
            b.fixed_turn = true;
        } else if (starts(line, "rot_body_var", args)) {
            init_pluck(r, args);
            const int k = axis_of(pluck(r));
            const int p = word_int(pluck(r)) - 1;
            if (p < 0 || p >= r.npar || k < 0) continue;
            b.orient[b.norient] = p;
            b.axis[b.norient] = k;
            ++b.norient;
        } else if (starts(line, "putmol", args)) {
            init_pluck(r, args);
            for (float& f : b.fixed) f = static_cast<float>(std::strtod(pluck(r), nullptr));
            for (int& k : b.pos) {
                k = word_int(pluck(r));
                // A number beyond the parameters in use becomes 0, no parameter, which also makes
                // shifts false.
                if (k > r.npar || k < -r.npar) k = 0;
            }
            // The atoms placed so far give the index of the first new one: after molecules of 10
            // and 12 atoms it is 22.
            b.atom0 = placed;
            placed += natoms;
            ++b.nput;
        }
    }
    if (open) close_block();
    // Each parameter that no statement names moves on its own.
    for (int p = 0; p < r.npar; ++p)
        if (group_of[p] < 0) add_group(&p, 1, -1);
}

}  // namespace dez
