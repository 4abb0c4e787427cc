// The program: one run reading its script from standard input and reporting on standard output.
#include <cstdio>
#include <memory>

#include "driver/commands.hpp"

int main() {
    auto r = std::make_unique<dez::run>();
    r->in = stdin;
    r->out = stdout;
    return dez::run_program(*r);
}
