// The structure program read once and rebuilt from the first operation a change touches,
// held bit for bit against the text builder on random programs and vector sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builder/structure.hpp"
#include "core/errout.hpp"
#include "harness.hpp"

namespace {

using dez::test::failure;

struct maker {
    std::mt19937 g;
    explicit maker(unsigned seed) : g(seed) {}
    int below(int n) { return static_cast<int>(g() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(g() % 1000000) / 1000000.0f;
    }
    // A parameter number: mostly one of the eleven the vectors move, sometimes one beyond
    // them, rarely one outside the vector.
    int par() {
        if (chance(2)) return chance(50) ? 0 : 101;
        return chance(10) ? 12 + below(89) : 1 + below(11);
    }
    std::string sep() { return chance(10) ? "   " : " "; }
};

// The molecules and the cell of one case, written into both runs alike.
void set_molecule(maker& mk, dez::run& r, int m) {
    dez::moldef& mol = r.molecule[m];
    mol.natinmol = mk.chance(2) ? dez::NATINMOL + 1 : mk.chance(4) ? 0 : 8 + mk.below(11);
    const int n = mol.natinmol > dez::NATINMOL ? dez::NATINMOL : mol.natinmol;
    for (int i = 0; i < n; ++i) {
        dez::atom& a = mol.molatoms[i];
        a.atnumber = 1 + mk.below(30);
        a.attype = mk.below(3);
        a.frac = 1;
        std::snprintf(a.atsymbol, sizeof a.atsymbol, "A%d", i + 1);
        a.x = mk.uniform(-4, 4);
        a.y = mk.uniform(-4, 4);
        a.z = mk.uniform(-4, 4);
    }
    // Two atoms on one spot make a torsion about them fail.
    if (n > 2 && mk.chance(3)) mol.molatoms[1] = mol.molatoms[0];
}

std::string putmol(maker& mk) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "putmol %.3f %.3f %.3f", mk.uniform(-1, 1), mk.uniform(-1, 1),
                  mk.uniform(-1, 1));
    std::string s = buf;
    for (int i = 0; i < 3; ++i) {
        const int k = mk.chance(30) ? 0 : mk.par();
        s += mk.sep() + std::to_string(mk.chance(40) ? -k : k);
    }
    return s;
}

std::string statement(maker& mk, int natoms) {
    char buf[64];
    const auto atom_no = [&] {
        return mk.chance(1) ? mk.below(natoms + 12) : 1 + mk.below(natoms);
    };
    const char* axes[] = {"x", "y", "z", "X", "Y", "Z", "zeta", "q"};
    const auto axis = [&] {
        return std::string(axes[mk.chance(3) ? 6 + mk.below(2) : mk.below(6)]);
    };
    switch (mk.below(12)) {
    case 0:
    case 1: {
        const int m = mk.chance(3) ? (mk.chance(50) ? -1 : 5) : mk.below(5);
        return (mk.chance(5) ? "getmolX" : "getmol ") + std::to_string(m);
    }
    case 2:
    case 3:
    case 4:
    case 5: {
        std::string s = "rot_axis " + std::to_string(atom_no()) + mk.sep() +
                        std::to_string(atom_no()) + mk.sep() + std::to_string(mk.par());
        for (int i = mk.below(9); i > 0; --i) s += mk.sep() + std::to_string(atom_no());
        return s;
    }
    case 6:
        std::snprintf(buf, sizeof buf, "%.3f", mk.uniform(-400, 400));
        return "rot_body_fix " + axis() + (mk.chance(3) ? "" : mk.sep() + buf);
    case 7:
    case 8:
        return "rot_body_var " + axis() + (mk.chance(3) ? "" : mk.sep() + std::to_string(mk.par()));
    case 9:
    case 10: return putmol(mk);
    default: {
        const char* other[] = {" getmol 1", "remark", "Getmol 0", "rot_body", "putmolecule 1"};
        return other[mk.below(5)];
    }
    }
}

// One program: a few molecules in a row, each loaded, turned and placed, with statements out
// of place now and then.
std::vector<std::string> program(maker& mk) {
    std::vector<std::string> lines;
    for (int mol = 1 + mk.below(3); mol > 0; --mol) {
        if (mk.chance(90)) lines.push_back("getmol " + std::to_string(mk.below(5)));
        for (int i = mk.below(7); i > 0; --i) lines.push_back(statement(mk, 8));
        if (mk.chance(90)) lines.push_back(putmol(mk));
    }
    return lines;
}

struct both {
    std::unique_ptr<dez::run> text = std::make_unique<dez::run>();
    std::unique_ptr<dez::run> once = std::make_unique<dez::run>();
};

// Builds v in both runs; the same refusal, or none, and the same atom table and work copy,
// bit for bit.
void build_and_compare(both& b, const dez::parvec& v, const std::string& what) {
    const std::string want = failure([&] { dez::putatoms_text(*b.text, v); });
    const std::string got = failure([&] { dez::putatoms(*b.once, v); });
    ASSERT_EQ(got, want) << what;
    const dez::run& t = *b.text;
    const dez::run& o = *b.once;
    ASSERT_EQ(o.lastatom, t.lastatom) << what;
    ASSERT_EQ(o.nwksp, t.nwksp) << what;
    ASSERT_EQ(std::memcmp(o.atoms.data(), t.atoms.data(), sizeof t.atoms), 0) << what;
    // Entries of the work copy beyond its atom count are left from earlier molecules and
    // read by nothing, so a build from a later operation need not reproduce them.
    ASSERT_EQ(std::memcmp(o.wksp.data(), t.wksp.data(), sizeof(dez::atom) * std::size_t(t.nwksp)),
              0)
        << what;
}

TEST(putatoms, read_once_and_rebuilt_from_the_first_change_matches_the_text_builder) {
    maker mk(20250101);
    int built = 0, refused = 0, partial = 0, from_older = 0;
    for (int c = 0; c < 1500; ++c) {
        both b;
        const std::vector<std::string> lines = program(mk);
        std::string what = "case " + std::to_string(c) + ":\n";
        for (const std::string& l : lines) what += l + "\n";
        for (dez::run* r : {b.text.get(), b.once.get()}) {
            for (std::size_t i = 0; i < lines.size(); ++i)
                std::snprintf(r->putcmd[i], dez::LINELEN, "%s", lines[i].c_str());
            r->putcmd[lines.size()][0] = '\0';
        }
        {
            maker same(mk.g());
            for (dez::run* r : {b.text.get(), b.once.get()}) {
                maker m2 = same;
                for (int m = 0; m < dez::NMOL; ++m) set_molecule(m2, *r, m);
                for (auto& row : r->cellconv)
                    for (float& x : row) x = m2.uniform(-0.2f, 0.2f);
                r->nats = m2.chance(10) ? 40 : m2.below(8);
            }
        }
        dez::compile_structure(*b.once);
        dez::parvec v = {};
        for (float& x : v) x = mk.uniform(-360, 360);
        dez::parvec kept = v;  // the vector of the last accepted trial
        for (int step = 0; step < 24; ++step) {
            const int kind = mk.below(20);
            if (kind < 9) {  // one parameter, as algorithm 2 moves them
                // A rejected trial's parameter goes back in the next trial, whose build may
                // then start from the build before the rejected one.
                if (mk.chance(60))
                    v = kept;
                else
                    kept = v;
                v[mk.below(mk.chance(90) ? 11 : dez::NPAR)] = mk.uniform(-360, 360);
            } else if (kind < 12) {  // several
                for (int i = 1 + mk.below(4); i > 0; --i) v[mk.below(12)] = mk.uniform(-360, 360);
            } else if (kind < 15) {  // all, as algorithm 1 moves them
                for (int i = 0; i < dez::NPAR; ++i) v[i] = v[i] + mk.uniform(-10, 10);
            } else if (kind == 15) {  // a zero of the other sign turns nothing the same way
                const int k = mk.below(11);
                v[k] = v[k] == 0 ? -v[k] : 0.0f;
            } else if (kind == 16) {  // a molecule or the cell changed between two builds
                const int m = mk.below(dez::NMOL);
                const unsigned seed = mk.g();
                for (dez::run* r : {b.text.get(), b.once.get()}) {
                    maker m2(seed);
                    if (m2.chance(50)) {
                        set_molecule(m2, *r, m);
                    } else {
                        r->cellconv[m2.below(3)][m2.below(3)] = m2.uniform(-0.2f, 0.2f);
                    }
                }
            } else if (kind == 17) {
                const int nats = mk.below(10);
                b.text->nats = b.once->nats = nats;
            }  // otherwise the same vector again
            const int latest = b.once->build.latest;
            build_and_compare(b, v, what + "step " + std::to_string(step));
            if (HasFatalFailure()) return;
            if (b.once->build.built < b.once->prog.nops) {
                ++refused;
            } else {
                ++built;
                if (b.once->build.from > 0) ++partial;
                // The build went on from the older of the two kept builds.
                if (b.once->build.latest == latest) ++from_older;
            }
        }
    }
    // The cases reach every path: whole builds, builds from a later operation, refusals.
    EXPECT_GT(built, 10000);
    EXPECT_GT(partial, 5000);
    EXPECT_GT(refused, 2000);
    EXPECT_GT(from_older, 1000);
}

// Moving atoms numbered at the ends of int are refused as the text builder refuses them
// (the check whether they run in order once overflowed there).
TEST(putatoms, extreme_moving_atom_numbers_refused_as_by_the_text_builder) {
    const char* lists[] = {"2147483647 2147483647", "2147483647 1", "-2147483648 -2147483647",
                           "3 2147483647"};
    for (const char* list : lists) {
        const std::string program = std::string("structure 4\ngetmol 0\nrot_axis 1 2 1 ") + list +
                                    "\nputmol 0 0 0 0 0 0\nendstructure\n";
        dez::test::session text(program), once(program);
        for (dez::test::session* s : {&text, &once}) {
            s->loop();
            dez::run& r = s->r();
            r.molecule[0].natinmol = 4;
            for (int i = 0; i < 4; ++i) r.molecule[0].molatoms[i].x = float(i);
            r.cellconv[0][0] = r.cellconv[1][1] = r.cellconv[2][2] = 0.1f;
        }
        dez::parvec v = {};
        v[0] = 30;
        const std::string want = failure([&] { dez::putatoms_text(text.r(), v); });
        EXPECT_NE(want, "") << list;
        EXPECT_EQ(failure([&] { dez::putatoms(once.r(), v); }), want) << list;
    }
}

// A build starts at the first operation that reads a changed parameter or loads a changed
// molecule, or at the first "putmol" after a change of the cell; each row changes one input
// of the built program and names where the next build starts.
TEST(putatoms, next_build_starts_at_the_first_operation_a_change_touches) {
    const char* program = "structure 8\n"
                          "getmol 0\n"               // 0
                          "rot_axis 1 2 1 3 4\n"     // 1
                          "rot_axis 2 3 2 4\n"       // 2
                          "rot_body_var z 3\n"       // 3
                          "rot_body_fix y 20\n"      // 4
                          "putmol 0.1 0 0 4 -5 0\n"  // 5
                          "getmol 1\n"               // 6
                          "rot_body_var x 1\n"       // 7
                          "putmol 0 0 0 0 6 0\n"     // 8
                          "endstructure\n";
    struct row {
        const char* change;
        int from;
    };
    const row rows[] = {
        {"nothing", 9},    {"p1", 1},         {"p2", 2},   {"p3", 3},
        {"p4", 5},         {"p5", 5},         {"p6", 8},   {"p7", 9},  // read by no statement
        {"molecule 1", 6}, {"molecule 0", 0}, {"cell", 5},
    };
    for (const row& rw : rows) {
        dez::test::session s(program);
        s.loop();
        dez::run& r = s.r();
        for (int m = 0; m < 2; ++m) {
            r.molecule[m].natinmol = 4;
            for (int i = 0; i < 4; ++i) {
                dez::atom& a = r.molecule[m].molatoms[i];
                a.x = float(i + m);
                a.y = float(i * i);
                a.z = float(1 - i);
            }
        }
        r.cellconv[0][0] = r.cellconv[1][1] = r.cellconv[2][2] = 0.1f;
        dez::parvec v = {};
        for (int i = 0; i < 7; ++i) v[i] = float(10 * i + 5);
        dez::putatoms(r, v);
        ASSERT_EQ(r.build.from, 0);
        const std::string c = rw.change;
        if (c[0] == 'p') v[c[1] - '1'] += 1;
        if (c == "molecule 1") r.molecule[1].molatoms[3].y += 1;
        if (c == "molecule 0") r.molecule[0].molatoms[2].x += 1;
        if (c == "cell") r.cellconv[2][0] = 0.01f;
        dez::putatoms(r, v);
        EXPECT_EQ(r.build.from, rw.from) << rw.change;
        EXPECT_EQ(r.build.built, 9) << rw.change;
    }
}

}  // namespace
