// A PNG file of an RGB image, 8 bits a channel, rows from the top: the image data is deflate
// in stored blocks (no compression), which every reader takes and which needs no library. A
// heat map of 101 x 101 cells is 31 kB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dez {

// `rgb` holds width x height pixels, three bytes each, row by row from the top.
std::string png_rgb(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace dez
