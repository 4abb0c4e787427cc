// Several trial vectors evaluated together against the same vectors evaluated one by one, on
// random problems built through the command loop: one to three molecules with torsions, body
// rotations and positions taken from the vector, operator sets with and without the
// centrosymmetric flag, 1 to 300 reflections.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "search/vector.hpp"

namespace {

using dez::test::draw;

const char* const operator_sets[] = {
    "symt 1\nx y z\n",
    "symt -2\nx y z\n-x y+1/2 -z+1/2\n",
    "symt 4\nx y z\n-x y+1/2 -z+1/2\n-x -y -z\nx -y+1/2 z+1/2\n",
    "symt -4\nx y z\n-x+1/2 -y z+1/2\n-x y+1/2 -z+1/2\nx+1/2 -y+1/2 -z\n",
};

// A random problem: the script of the cell, an operator set, the molecules and a structure
// program, and whether each parameter it reads is an angle (else a fraction of a cell edge).
struct problem {
    std::string script;
    std::vector<bool> angle;
};

problem random_problem(draw& g) {
    problem p;
    std::string& s = p.script;
    s = "lattice 11.3 8.9 14.2 90 97.5 90\nlambda 1.5406\n";
    s += operator_sets[g.below(4)];
    const int nmol = 1 + g.below(3);
    int natoms[3], total = 0;
    char line[200];
    for (int m = 0; m < nmol; ++m) {
        natoms[m] = 3 + g.below(12);
        total += natoms[m];
        std::snprintf(line, sizeof line, "molecule %d %d\n", m, natoms[m]);
        s += line;
        static const int Z[] = {6, 6, 6, 7, 8, 1};
        for (int a = 0; a < natoms[m]; ++a) {
            std::snprintf(line, sizeof line, "%d A%d %.3f %.3f %.3f %s\n", Z[g.below(6)], a + 1,
                          1.3 * a + g.uniform(-0.2f, 0.2f), g.uniform(-1, 1), g.uniform(-1, 1),
                          g.below(5) == 0 ? "0.5" : "1.0");
            s += line;
        }
    }
    std::snprintf(line, sizeof line, "structure %d\n", total);
    s += line;
    const auto par = [&p](bool angle) {
        p.angle.push_back(angle);
        return int(p.angle.size());
    };
    for (int m = 0; m < nmol; ++m) {
        std::snprintf(line, sizeof line, "getmol %d\n", m);
        s += line;
        const int ntors = natoms[m] > 4 ? g.below(3) : 0;
        for (int t = 0; t < ntors; ++t) {
            const int b = 1 + g.below(natoms[m] - 3);
            std::snprintf(line, sizeof line, "rot_axis %d %d %d", b, b + 1, par(true));
            s += line;
            for (int a = b + 2; a <= natoms[m]; ++a) {
                std::snprintf(line, sizeof line, " %d", a);
                s += line;
            }
            s += "\n";
        }
        for (const char* axis : {"z", "y", "z"}) {
            std::snprintf(line, sizeof line, "rot_body_var %s %d\n", axis, par(true));
            s += line;
        }
        const int x = par(false), y = par(false), z = par(false);
        std::snprintf(line, sizeof line, "putmol %.2f 0 0 %d %d %d\n", 0.1 * m, x, y, -z);
        s += line;
    }
    s += "endstructure\n";
    return p;
}

// A session with the problem's reflections (put in the table before the script runs, so that
// the molecules' atom types fill their scattering factors) and its script run.
std::unique_ptr<dez::test::session> set_up(const problem& p, uint64_t seed) {
    auto s = std::make_unique<dez::test::session>(p.script);
    dez::run& r = s->r();
    draw g{seed};
    r.nintens = 1 + g.below(dez::NINTENS);
    if (g.below(4) == 0) r.nintens = g.below(2) == 0 ? 1 : dez::NINTENS;
    r.sumiobs = 0;
    for (int n = 0; n < r.nintens; ++n) {
        dez::reflection& x = r.intens[n];
        x.h = g.below(17) - 8;
        x.k = g.below(13) - 6;
        x.l = g.below(21) - 10;
        x.mult = 1 + g.below(12);
        x.twotheta = 5 + 60.0f * float(n) / float(r.nintens);
        x.iobs = g.uniform(0, 3000);
        r.sumiobs = r.sumiobs + x.iobs;
        for (float& o : x.overlap) o = g.uniform(0, 0.3f);
    }
    dez::reflections_changed(r);
    EXPECT_EQ(s->loop(), 0) << s->message();
    r.npar = int(p.angle.size());
    return s;
}

uint32_t bits(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace

// For each problem, a stream of trial vectors as searches make them (some drawn anew, most one
// parameter or all of them moved from the one before), evaluated one by one in one run and in
// groups of K in another: every S, the atom table and icalc afterwards the same, to the bit,
// for K from 1 up to more than one call takes at once.
TEST(trials, evaluated_together_give_the_bits_of_one_by_one) {
    const int groups[] = {1, 2, 3, 4, 5, 8, 9, 13, 16, 17, 40};
    draw g{2027};
    int wrong = 0;
    for (int c = 0; c < 60; ++c) {
        const problem p = random_problem(g);
        const uint64_t seed = g.next();
        auto one = set_up(p, seed);
        auto many = set_up(p, seed);
        dez::run& r1 = one->r();
        dez::run& rk = many->r();
        ASSERT_GT(r1.nats, 0);
        const int npar = r1.npar;
        for (int K : groups) {
            std::vector<dez::parvec> v(K);
            dez::parvec base = {};
            for (int i = 0; i < npar; ++i)
                base[i] = p.angle[i] ? g.uniform(0, 360) : g.uniform(0, 1);
            for (int j = 0; j < K; ++j) {
                dez::parvec& t = v[j];
                t = base;
                const int how = g.below(4);
                if (how == 0) {
                    for (int i = 0; i < npar; ++i)
                        t[i] = p.angle[i] ? g.uniform(0, 360) : g.uniform(-1, 2);
                } else if (how == 1) {
                    for (int i = 0; i < npar; ++i)
                        t[i] = t[i] + (p.angle[i] ? g.uniform(-20, 20) : g.uniform(-0.05f, 0.05f));
                } else {
                    const int i = g.below(npar);
                    t[i] = p.angle[i] ? g.uniform(0, 360) : g.uniform(0, 1);
                }
                if (g.below(3) == 0) base = t;
            }
            std::vector<dez::parvec> w = v;
            for (dez::parvec& t : v) dez::evaluate(r1, t);
            std::vector<dez::parvec*> ptr;
            for (dez::parvec& t : w) ptr.push_back(&t);
            dez::evaluate_trials(rk, ptr.data(), K);
            int differ = 0;
            for (int j = 0; j < K; ++j) differ += bits(v[j][dez::SSLOT]) != bits(w[j][dez::SSLOT]);
            for (int a = 0; a < r1.nats; ++a)
                for (auto c2 : {&dez::atom::x, &dez::atom::y, &dez::atom::z})
                    differ += bits(r1.atoms[a].*c2) != bits(rk.atoms[a].*c2);
            for (int n = 0; n < r1.nintens; ++n)
                differ += bits(r1.intens[n].icalc) != bits(rk.intens[n].icalc);
            if (differ && ++wrong <= 5)
                ADD_FAILURE() << "problem " << c << " (" << r1.nintens << " reflections, "
                              << r1.nats << " atoms, " << r1.nsym << " operators, centrosym "
                              << r1.centrosym << "), K " << K << ": " << differ << " values differ";
            EXPECT_EQ(r1.evaluations.load(), rk.evaluations.load());
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A run that stops inside a group (its evaluation budget used up) stops at the same trial as
// one by one, and the trials before it have their S.
TEST(trials, a_stop_inside_a_group_keeps_the_trials_before_it) {
    draw g{5};
    const problem p = random_problem(g);
    auto one = set_up(p, 11);
    auto many = set_up(p, 11);
    std::vector<dez::parvec> v(10);
    for (dez::parvec& t : v)
        for (int i = 0; i < one->r().npar; ++i) t[i] = g.uniform(0, 1);
    std::vector<dez::parvec> w = v;
    one->r().hooks.budget = 6;
    many->r().hooks.budget = 6;
    int single_done = 0;
    try {
        for (dez::parvec& t : v) {
            dez::evaluate(one->r(), t);
            ++single_done;
        }
    } catch (const dez::budget_used_up&) {
    }
    std::vector<dez::parvec*> ptr;
    for (dez::parvec& t : w) ptr.push_back(&t);
    EXPECT_THROW(dez::evaluate_trials(many->r(), ptr.data(), 10), dez::budget_used_up);
    ASSERT_EQ(single_done, 6);
    for (int j = 0; j < 10; ++j)
        EXPECT_EQ(bits(v[j][dez::SSLOT]), bits(w[j][dez::SSLOT])) << "trial " << j;
}
