#include "core/errout.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace dez {

void errout(const char* msg) { throw fatal_error(msg); }

void erroutf(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw fatal_error(buf);
}

void flush_report(run& r) {
    errno = 0;
    const bool flushed = std::fflush(r.out) == 0;
    // The error flag also keeps a failure of an earlier write whose cause is gone.
    if (!flushed || std::ferror(r.out) != 0) {
        report_lost e;
        e.err = !flushed && errno != 0 ? errno : EIO;
        throw e;
    }
}

}  // namespace dez
