// The word splitter: holds one argument text and hands out its blank-separated words, left
// to right, cut out in place. Only the space separates; a missing word is the empty string.
#pragma once

#include "core/run.hpp"

namespace dez {

// Copies `text` into the splitter; a text of LINELEN characters or more stops the run.
void init_pluck(run& r, const char* text);
// The next word, or the empty string once the text is used up.
const char* pluck(run& r);

// The integer value of a word as atoi reads it (leading blanks, a sign, digits; 0 when there
// are none), held within the range of an int so that a huge number is refused, not wrapped.
int word_int(const char* w);

}  // namespace dez
