// What one operator text, as "symt" reads it, says otherwise than it seems to: the parser takes
// only x, y and z with a sign right before them and fractions of one digit over one digit, and
// passes over everything else without a word. Each oddity is one plain sentence; a text in the
// notation gives none.
#pragma once

#include <string>
#include <vector>

namespace dez {

std::vector<std::string> operator_text_oddities(const char* text);

}  // namespace dez
