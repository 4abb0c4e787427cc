#include "app/subcommands.hpp"

#include <cstring>

namespace dez {

const subcommand subcommand_table[] = {
    {nullptr, nullptr, nullptr},
};

const subcommand* find_subcommand(const char* name) {
    for (const subcommand* s = subcommand_table; s->name != nullptr; ++s)
        if (std::strcmp(s->name, name) == 0) return s;
    return nullptr;
}

}  // namespace dez
