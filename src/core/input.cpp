#include "core/input.hpp"

#include <cstring>

namespace dez {

bool read_line(FILE* in, char* buf) {
    if (std::fgets(buf, LINELEN, in) == nullptr) return false;
    std::size_t n = std::strlen(buf);
    if (n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n') {
        buf[n - 2] = '\n';
        buf[n - 1] = '\0';
    } else if (n == LINELEN - 1 && buf[n - 1] == '\r') {
        // The line filled the buffer right up to its carriage return: take the newline
        // behind it along, so that it does not come back as an empty line. (A shorter text
        // ending in a carriage return was cut by a NUL byte: its newline has been read.)
        const int c = std::getc(in);
        if (c == '\n')
            buf[n - 1] = '\n';
        else if (c != EOF)
            std::ungetc(c, in);
    }
    return true;
}

void cut_newline(char* s) {
    if (char* nl = std::strchr(s, '\n')) *nl = '\0';
}

void copy_text(char* dst, const char* src, int cap) {
    int i = 0;
    for (; i < cap - 1 && src[i] != '\0'; ++i) dst[i] = src[i];
    dst[i] = '\0';
}

}  // namespace dez
