// `dezidero setup`: writes a complete script from a molecule file, a space group, the cell, the
// wavelength and the reflection list.
#pragma once

#include <cstdio>

namespace dez {

int setup_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace dez
