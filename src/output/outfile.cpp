#include "output/outfile.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/errout.hpp"
#include "core/input.hpp"

namespace dez {

namespace {

[[noreturn]] void not_written(const result_file& out, int err) {
    erroutf("%s: could not write file \"%s\" completely: %s", out.command, out.name,
            std::strerror(err != 0 ? err : EIO));
}

}  // namespace

result_file open_result(run& r, const char* command, const char* name) {
    if (name[0] == '\0') erroutf("%s: no file name given", command);
    errno = 0;
    // A relative name lies in the run's result folder when it has one.
    char path[4096];
    if (r.result_dir != nullptr && name[0] != '/') {
        const int n = std::snprintf(path, sizeof path, "%s/%s", r.result_dir, name);
        if (n < 0 || n >= static_cast<int>(sizeof path))
            erroutf("%s: cannot create file \"%s\": %s", command, name,
                    std::strerror(ENAMETOOLONG));
    } else {
        copy_text(path, name, sizeof path);
    }
    std::FILE* f = open_file(r, path, "w");
    if (f == nullptr)
        erroutf("%s: cannot create file \"%s\": %s", command, name,
                std::strerror(errno != 0 ? errno : EIO));
    return {f, command, name};
}

void put(result_file& out, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    errno = 0;
    const int n = std::vfprintf(out.f, fmt, ap);
    va_end(ap);
    if (n < 0) {
        const int err = errno;
        std::fclose(out.f);
        out.f = nullptr;
        not_written(out, err);
    }
}

void close_result(result_file& out) {
    // What is still buffered goes out at the flush, which reports a full disk; the error flag
    // keeps any earlier failure that a write did not report itself.
    errno = 0;
    const bool written = std::fflush(out.f) == 0 && std::ferror(out.f) == 0;
    int err = errno;
    const bool closed = std::fclose(out.f) == 0;
    if (err == 0) err = errno;
    out.f = nullptr;
    if (!written || !closed) not_written(out, err);
}

}  // namespace dez
