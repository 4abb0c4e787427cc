#include "core/errout.hpp"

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

}  // namespace dez
