// Fuzz target: arbitrary bytes as a command script, with an arbitrary small reflection file.
// The input is split at the first line "@@@@": what comes before is the file that every
// "lebailf"/"lebailg" reads, whatever name it gives; the rest is the script. Without the line
// the whole input is the script and the file is empty. Result files go to /dev/null, and each
// run may evaluate at most a few hundred trial structures, so no input runs long by design.
// A fatal error is a normal end of a run; a sanitizer report, a crash or a hang is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/errout.hpp"
#include "driver/commands.hpp"

namespace {

std::string file_data;  // the reflection file of the current input

FILE* fuzz_opener(const char*, const char* mode) {
    if (mode[0] == 'r') {
        if (file_data.empty()) return std::fopen("/dev/null", mode);
        return fmemopen(file_data.data(), file_data.size(), mode);
    }
    return std::fopen("/dev/null", mode);
}

std::time_t fuzz_clock() { return 1766370000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char sep[] = "@@@@\n";
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string script = input;
    file_data.clear();
    const std::size_t at = input.find(sep);
    if (at != std::string::npos) {
        file_data = input.substr(0, at);
        script = input.substr(at + sizeof sep - 1);
    }

    auto r = std::make_unique<dez::run>();
    r->in =
        script.empty() ? std::fopen("/dev/null", "r") : fmemopen(script.data(), script.size(), "r");
    r->out = std::fopen("/dev/null", "w");
    r->hooks.clock = fuzz_clock;
    r->hooks.opener = fuzz_opener;
    r->hooks.budget = 200;
    try {
        dez::run_program(*r);
    } catch (const dez::budget_used_up&) {
    }
    std::fclose(r->in);
    std::fclose(r->out);
    return 0;
}
