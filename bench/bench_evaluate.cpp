// One whole evaluation as the searches make it, the structure built from a parameter vector and
// then its S: a molecule with three torsions, three body rotations and a position taken from
// the vector. Reports the share of the structure builder in an evaluation, and the ratio to the
// same evaluation with the plain agreement factor; and a grid scan run through the command
// loop, per point.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_common.hpp"
#include "builder/structure.hpp"
#include "calc/rfactor.hpp"
#include "core/run.hpp"
#include "driver/commands.hpp"
#include "search/vector.hpp"

namespace {

using namespace dez::bench;

struct evaluation_size {
    const char* name;
    int nintens, nmol, natinmol;
    bool sixteen_ops;  // I422 (16) rather than P21/c (4)
};

const evaluation_size sizes[] = {
    {"typical", 300, 1, 30, false},
    {"largest", 300, 2, 100, true},
};

// The script that sets up cell, wavelength, operators, molecules and the structure program;
// the reflections are put in the table directly, before it runs.
std::string setup_script(const evaluation_size& z) {
    std::string s = "lattice 12.1 9.7 15.3 90 101.3 90\nlambda 1.5406\n";
    if (z.sixteen_ops) {
        s += "symt 16\n";
        const char* ops[] = {"x y z",   "-x -y z", "-y x z", "y -x z",
                             "-x y -z", "x -y -z", "y x -z", "-y -x -z"};
        for (const char* o : ops) s.append(o).append("\n");
        const char* centred[] = {"x+1/2 y+1/2 z+1/2",  "-x+1/2 -y+1/2 z+1/2", "-y+1/2 x+1/2 z+1/2",
                                 "y+1/2 -x+1/2 z+1/2", "-x+1/2 y+1/2 -z+1/2", "x+1/2 -y+1/2 -z+1/2",
                                 "y+1/2 x+1/2 -z+1/2", "-y+1/2 -x+1/2 -z+1/2"};
        for (const char* o : centred) s.append(o).append("\n");
    } else {
        s += "symt 4\nx y z\n-x y+1/2 -z+1/2\n-x -y -z\nx -y+1/2 z+1/2\n";
    }
    char line[200];
    // A zigzag chain of carbons with a nitrogen every fifth and an oxygen every seventh atom.
    for (int m = 0; m < z.nmol; ++m) {
        std::snprintf(line, sizeof line, "molecule %d %d\n", m, z.natinmol);
        s += line;
        for (int n = 0; n < z.natinmol; ++n) {
            const int Z = n % 7 == 6 ? 8 : n % 5 == 4 ? 7 : 6;
            std::snprintf(line, sizeof line, "%d A%d %.3f %.3f %.3f 1.0\n", Z, n + 1, 1.25 * n,
                          0.8 * (n % 2), 0.3 * (n % 3));
            s += line;
        }
    }
    std::snprintf(line, sizeof line, "structure %d\n", z.nmol * z.natinmol);
    s += line;
    // Each torsion turns the next few atoms of the chain, as many as a line can list.
    for (int m = 0; m < z.nmol; ++m) {
        std::snprintf(line, sizeof line, "getmol %d\n", m);
        s += line;
        const int bonds[3] = {z.natinmol / 4, z.natinmol / 2, 3 * z.natinmol / 4};
        for (int b = 0; b < 3; ++b) {
            std::snprintf(line, sizeof line, "rot_axis %d %d %d", bonds[b], bonds[b] + 1, b + 1);
            s += line;
            for (int a = bonds[b] + 2; a <= z.natinmol && a <= bonds[b] + 40; ++a) {
                std::snprintf(line, sizeof line, " %d", a);
                s += line;
            }
            s += "\n";
        }
        s += "rot_body_var x 4\nrot_body_var y 5\nrot_body_var z 6\n";
        std::snprintf(line, sizeof line, "putmol %.2f 0 0 7 8 9\n", 0.5 * m);
        s += line;
    }
    s += "endstructure\n";
    return s;
}

std::unique_ptr<dez::run> make_evaluation(const evaluation_size& z) {
    auto r = std::make_unique<dez::run>();
    dez::init_run(*r, 1);
    draw g;
    r->nintens = z.nintens;
    float sum = 0;
    for (int n = 0; n < z.nintens; ++n) {
        dez::reflection& x = r->intens[n];
        x.h = g.below(17) - 8;
        x.k = g.below(13) - 6;
        x.l = g.below(21) - 10;
        x.mult = 2 + 2 * g.below(4);
        x.twotheta = 5 + 60.0f * float(n) / float(z.nintens);
        x.iobs = g.uniform(0, 3000);
        sum = sum + x.iobs;
        for (float& o : x.overlap) o = g.uniform(0, 0.3f);
    }
    r->sumiobs = sum;
    std::string script = setup_script(z);
    r->in = fmemopen(script.data(), script.size(), "r");
    r->out = std::fopen("/dev/null", "w");
    dez::command_loop(*r);
    std::fclose(r->in);
    r->in = nullptr;
    r->npar = 9;
    const float v[9] = {35, -60, 120, 10, 20, 30, 0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 9; ++i) r->curpar[i] = v[i];
    return r;
}

double terms(const dez::run& r) { return double(r.nintens) * r.nats * r.nsym; }

void bm_evaluate(benchmark::State& st, evaluation_size z) {
    auto r = make_evaluation(z);
    dez::parvec& v = r->curpar;
    const auto [put_s, eval_s] =
        best_alternating([&] { dez::putatoms(*r, v); }, [&] { dez::evaluate(*r, v); });
    const auto [plain_s, fast_s] = best_alternating(
        [&] {
            dez::putatoms(*r, v);
            benchmark::DoNotOptimize(dez::rfactor_plain(*r));
        },
        [&] { dez::evaluate(*r, v); });
    const loop_timer lt;
    for (auto _ : st) {
        dez::evaluate(*r, v);
        benchmark::DoNotOptimize(v[dez::SSLOT]);
    }
    counters(st, lt, terms(*r), plain_s / fast_s);
    st.counters["putatoms_share"] = put_s / eval_s;
    std::fclose(r->out);
}

// A "grid" command of 71 x 71 points over two torsions, read and run by the command loop with
// its report thrown away: the cost per point against a plain evaluation.
void bm_grid(benchmark::State& st, evaluation_size z) {
    auto r = make_evaluation(z);
    static char script[] = "grid 0 0 350 5 1 0 350 5\n";
    constexpr double points = 71.0 * 71.0;
    const auto scan = [&] {
        r->in = fmemopen(script, sizeof script - 1, "r");
        dez::command_loop(*r);
        std::fclose(r->in);
    };
    const auto [plain_s, scan_s] = best_alternating(
        [&] {
            dez::putatoms(*r, r->curpar);
            benchmark::DoNotOptimize(dez::rfactor_plain(*r));
        },
        scan, 5, 0.05);
    const loop_timer lt;
    for (auto _ : st) scan();
    const double point_s = lt.seconds() / (double(st.iterations()) * points);
    st.counters["points/s"] = 1 / point_s;
    st.counters["us/point"] = point_s * 1e6;
    st.counters["x_plain"] = plain_s / (scan_s / points);
    std::fclose(r->out);
}

int register_all() {
    for (const evaluation_size& z : sizes)
        benchmark::RegisterBenchmark((std::string("evaluate/") + z.name).c_str(), bm_evaluate, z);
    benchmark::RegisterBenchmark("grid/typical", bm_grid, sizes[0])->Iterations(3);
    return 0;
}
const int registered = register_all();

}  // namespace
