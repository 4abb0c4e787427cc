// Fuzz target: arbitrary bytes as a command script, with an arbitrary small reflection file.
// The input is split at the first line "@@@@": what comes before is the file that every
// "lebailf"/"lebailg" reads, whatever name it gives; the rest is the script. Without the line
// the whole input is the script and the file is empty. Each run may evaluate at most a few
// hundred trial structures, so no input runs long by design. A fatal error is a normal end of
// a run; a sanitizer report, a crash or a hang is a fault.
//
// Writes fail where a first line "@fail WHERE N" says: "open" (result files cannot be
// created), "byte" (result files fail once N bytes are written), "close" (their close fails)
// or "out" (the report fails after N bytes). Result files with a plain name are real files in
// a scratch folder of the process, emptied after every input; any other name gets a stream
// that keeps nothing, so that no input writes outside the folder.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/errout.hpp"
#include "driver/commands.hpp"

namespace {

std::string file_data;  // the reflection file of the current input

enum class fault { none, open, byte, close, out };
struct fault_plan {
    fault where = fault::none;
    long at = 0;
};
fault_plan plan;

std::string scratch;  // the folder of the result files, made once

// A stream that fails as planned, writing into `real` when there is one.
struct faulty {
    FILE* real;
    long written;
    bool report;  // the report stream, which fails for "out"
};

ssize_t faulty_write(void* c, const char* buf, size_t size) {
    auto* s = static_cast<faulty*>(c);
    const bool fails = s->report ? plan.where == fault::out : plan.where == fault::byte;
    if (fails && s->written + static_cast<long>(size) > plan.at) {
        errno = ENOSPC;
        return -1;
    }
    if (s->real != nullptr) std::fwrite(buf, 1, size, s->real);
    s->written += static_cast<long>(size);
    return static_cast<ssize_t>(size);
}

int faulty_close(void* c) {
    auto* s = static_cast<faulty*>(c);
    const bool real_failed = s->real != nullptr && std::fclose(s->real) != 0;
    const bool report = s->report;
    delete s;
    if (real_failed || (!report && plan.where == fault::close)) {
        errno = EIO;
        return -1;
    }
    return 0;
}

FILE* faulty_stream(FILE* real, bool report) {
    cookie_io_functions_t io = {nullptr, faulty_write, nullptr, faulty_close};
    return fopencookie(new faulty{real, 0, report}, "w", io);
}

FILE* fuzz_opener(const char* name, const char* mode) {
    if (mode[0] == 'r') {
        if (file_data.empty()) return std::fopen("/dev/null", mode);
        return fmemopen(file_data.data(), file_data.size(), mode);
    }
    if (plan.where == fault::open) {
        errno = ENOSPC;
        return nullptr;
    }
    // An exclusive open of a name that exists fails, as it would on the disk.
    if (std::strchr(mode, 'x') != nullptr && access(name, F_OK) == 0) {
        errno = EEXIST;
        return nullptr;
    }
    const std::size_t n = scratch.size();
    const bool inside = std::strncmp(name, scratch.c_str(), n) == 0 && name[n] == '/' &&
                        std::strchr(name + n + 1, '/') == nullptr;
    FILE* real = nullptr;
    if (inside) {
        real = std::fopen(name, mode);
        if (real == nullptr) return nullptr;
    }
    return faulty_stream(real, false);
}

void remove_scratch() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

// Reads a first line "@fail WHERE N" into the plan and drops it from the input.
void take_plan(std::string& input) {
    plan = {};
    if (input.rfind("@fail ", 0) != 0) return;
    const std::size_t nl = input.find('\n');
    const std::string line = input.substr(6, nl == std::string::npos ? std::string::npos : nl - 6);
    input.erase(0, nl == std::string::npos ? input.size() : nl + 1);
    const struct {
        const char* word;
        fault where;
    } words[] = {
        {"open", fault::open}, {"byte", fault::byte}, {"close", fault::close}, {"out", fault::out}};
    for (const auto& w : words)
        if (line.rfind(w.word, 0) == 0) {
            plan.where = w.where;
            plan.at = std::strtol(line.c_str() + std::strlen(w.word), nullptr, 10);
        }
}

std::time_t fuzz_clock() { return 1766370000; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char sep[] = "@@@@\n";
    if (scratch.empty()) {
        char tmpl[] = "/tmp/dez_fuzz_XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        scratch = tmpl;
        std::atexit(remove_scratch);
    }
    std::string input(reinterpret_cast<const char*>(data), size);
    take_plan(input);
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
    r->out = faulty_stream(nullptr, true);
    r->hooks.clock = fuzz_clock;
    r->hooks.opener = fuzz_opener;
    r->hooks.budget = 200;
    r->result_dir = scratch.c_str();
    try {
        dez::run_program(*r);
    } catch (const dez::budget_used_up&) {
    }
    std::fclose(r->in);
    std::fclose(r->out);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(scratch, ec))
        std::filesystem::remove_all(e.path(), ec);
    return 0;
}
