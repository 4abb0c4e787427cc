// `dezidero check`: reads an existing script's space group and operators and says what looks
// wrong with them.
#pragma once

#include <cstdio>

namespace dez {

int check_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace dez
