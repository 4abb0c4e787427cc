// The subcommands that help a user to a script: `setup` writes a complete script from a
// molecule file, a space group, the cell, the wavelength and the reflection list; `check`
// reads an existing script's space group and operators and says what looks wrong with them.
#pragma once

#include <cstdio>

namespace dez {

int setup_main(int argc, char** argv, std::FILE* out, std::FILE* err);
int check_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace dez
