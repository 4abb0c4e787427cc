/*
 * Cuts a copied text into words by writing terminators over the blanks, so the pointers handed out
 * last only until the next init_pluck().
 */
#include "core/words.hpp"

#include <climits>
#include <cstdlib>

#include "core/errout.hpp"

namespace dez {

void init_pluck(run& r, const char* text) {
    int i = 0;
    for (;;) {
        if (i >= LINELEN) errout("overflow loading pluckbuf.");
        r.pluckbuf[i] = text[i];
        if (text[i] == '\0') break;
        ++i;
    }
    r.sp = 0;
    r.ep = 0;
    r.eep = i;
}

const char* pluck(run& r) {
    if (r.ep == r.eep) return r.pluckbuf + r.eep;
    // For "ab cd" the first word leaves sp 0 and ep 2, so the next scan starts at 3.
    int p = r.ep == r.sp ? 0 : r.ep + 1;  // just past the terminator that ended the last word
    while (r.pluckbuf[p] == ' ') ++p;
    r.sp = p;
    r.ep = p;
    while (r.pluckbuf[r.ep] != ' ' && r.pluckbuf[r.ep] != '\0') ++r.ep;
    r.pluckbuf[r.ep] = '\0';
    return r.pluckbuf + r.sp;
}

int word_int(const char* w) {
    const long k = std::strtol(w, nullptr, 10);
    return k > INT_MAX ? INT_MAX : k < INT_MIN ? INT_MIN : static_cast<int>(k);
}

}  // namespace dez
