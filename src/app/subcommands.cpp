#include "app/subcommands.hpp"

#include <cstring>

#include "app/import.hpp"

namespace dez {

const subcommand subcommand_table[] = {
    {"import", import_main, "reflection list of FullProf or GSAS-II to the layout a script reads"},
    {nullptr, nullptr, nullptr},
};

const subcommand* find_subcommand(const char* name) {
    for (const subcommand* s = subcommand_table; s->name != nullptr; ++s)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

}  // namespace dez
