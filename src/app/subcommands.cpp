#include "app/subcommands.hpp"

#include <cstring>

#include "app/import.hpp"
#include "app/setup_cmd.hpp"

namespace dez {

const subcommand subcommand_table[] = {
    {"import", import_main, "reflection list of FullProf or GSAS-II to the layout a script reads"},
    {"setup", setup_main,
     "write a complete script from a molecule file, a space group, the cell, the wavelength "
     "and a reflection list"},
    {"check", check_main,
     "read a script's space group and operators and say what looks wrong with them"},
    {nullptr, nullptr, nullptr},
};

const subcommand* find_subcommand(const char* name) {
    for (const subcommand* s = subcommand_table; s->name != nullptr; ++s)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

}  // namespace dez
