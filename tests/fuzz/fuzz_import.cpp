// Fuzz target of the import readers: arbitrary bytes as the lines of a reflection list of
// another program, and as a GSAS-II phase file. A refusal (import_error) is a normal end; a
// sanitizer report, a crash or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "prepare/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    try {
        dez::imported_list list = dez::read_foreign(lines);
        (void)list;
    } catch (const dez::import_error&) {
    }
    try {
        dez::imported_phase ph;
        dez::read_gsas2_phase_csv(lines, ph);
    } catch (const dez::import_error&) {
    }
    return 0;
}
