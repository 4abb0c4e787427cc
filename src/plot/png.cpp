/*
 * Builds a whole PNG in memory, layer by layer. The pixels become rows with a filter byte, the
 * rows go into a zlib stream of stored blocks, and that stream is the single IDAT chunk between
 * IHDR and IEND. Lengths and checksums are computed from finished bytes, so each layer must be
 * complete before the next wraps it.
 */
#include "plot/png.hpp"

#include <array>

namespace dez {

namespace {

std::uint32_t crc32(const std::string& bytes, std::size_t from) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i)
        c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24 & 0xFF);
    out += static_cast<char>(v >> 16 & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

// The length counts the data alone, but the CRC covers type and data, so `from` is taken after the
// length is written.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t from = out.size();
    out += type;
    out += data;
    put32(out, crc32(out, from));
}

}  // namespace

std::string png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
    // Each row is a filter byte (0: none) and its pixels.
    std::string raw;
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    raw.reserve((row + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (std::size_t i = 0; i < row; ++i)
            raw += static_cast<char>(rgb[static_cast<std::size_t>(y) * row + i]);
    }

    // zlib stream: header, stored blocks of at most 65535 bytes, Adler-32 of the raw data.
    std::string z = "\x78\x01";
    std::size_t at = 0;
    // The body runs at least once, so empty input still gets its final block. 70000 raw bytes give
    // blocks of 65535 and 4465, and only the second has the last flag set.
    do {
        const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        const bool last = at + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8 & 0xFF);
        // A stored block repeats its length as the one's complement, low byte first, unlike the
        // big-endian put32.
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>(~n >> 8 & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);

    std::string out = "\x89PNG\r\n\x1a\n";
    std::string head;
    put32(head, static_cast<std::uint32_t>(width));
    put32(head, static_cast<std::uint32_t>(height));
    head += "\x08\x02";            // 8 bits a channel, RGB
    // Built by count, because a literal of zero bytes would end at the first one.
    head += std::string(3, '\0');  // deflate, adaptive filters, no interlace
    chunk(out, "IHDR", head);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", "");
    return out;
}

}  // namespace dez
