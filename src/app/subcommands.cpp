/*
 * Ties subcommand names to the functions that run them, in one table searched from the top.
 */
#include "app/subcommands.hpp"

#include <cstring>

#include "prepare/check.hpp"
#include "prepare/import.hpp"
#include "prepare/setup.hpp"

namespace dez {

// A new row goes above the null one, since the search stops there.
const subcommand subcommand_table[] = {
    {"import", import_main, "reflection list of FullProf or GSAS-II to the layout a script reads"},
    {"setup", setup_main,
     "a complete script from a molecule file, space group, cell and reflections"},
    {"check", check_main, "what looks wrong with a script's space group and operators"},
    {nullptr, nullptr, nullptr},
};

const subcommand* find_subcommand(const char* name) {
    // The whole name must match, case included: "set" or "Setup" finds nothing.
    for (const subcommand* s = subcommand_table; s->name != nullptr; ++s)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

}  // namespace dez
