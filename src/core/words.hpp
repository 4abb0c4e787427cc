// The word splitter: holds one argument text and hands out its blank-separated words, left
// to right, cut out in place. Only the space separates; a missing word is the empty string.
#pragma once

#include "core/run.hpp"

namespace dez {

// Copies `text` into the splitter; a text of LINELEN characters or more stops the run.
void init_pluck(run& r, const char* text);
// The next word, or the empty string once the text is used up.
const char* pluck(run& r);

}  // namespace dez
