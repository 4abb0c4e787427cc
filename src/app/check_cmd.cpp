/*
 * Writes one line to err and returns 1, whatever the arguments.
 */
#include "app/setup_cmd.hpp"

namespace dez {

int check_main(int, char**, std::FILE*, std::FILE* err) {
    std::fprintf(err, "dezidero check: not yet\n");
    return 1;
}

}  // namespace dez
