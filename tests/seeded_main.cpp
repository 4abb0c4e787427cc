// The program for golden runs: the clock stands still at the number given as the only
// argument, so the random sequence is fixed and every elapsed time is 0 seconds.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "driver/commands.hpp"

namespace {
std::time_t fixed_now = 0;
std::time_t fixed_clock() { return fixed_now; }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dezidero_seeded SEED < script\n");
        return 2;
    }
    fixed_now = static_cast<std::time_t>(std::strtoul(argv[1], nullptr, 10));
    auto r = std::make_unique<dez::run>();
    r->in = stdin;
    r->out = stdout;
    r->err = stderr;
    r->hooks.clock = fixed_clock;
    return dez::run_program(*r);
}
