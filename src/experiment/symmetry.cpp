#include "experiment/symmetry.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "core/errout.hpp"
#include "core/input.hpp"
#include "experiment/operator_text.hpp"

namespace dez {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int axis_of(char c) {
    switch (c) {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    default: return -1;
    }
}

// A "/" at `i` is a fraction only with a character on each side of it.
bool is_fraction(const char* text, int i) { return text[i] == '/' && i > 0 && text[i + 1] != '\0'; }

// Reads the signed operator count, prints the headings and the count line, sets nsym and
// centrosym, and refuses more operators than the table holds. The count is taken without its
// sign in 64 bits, so that the most negative count cannot overflow.
void read_count(run& r, const char* args) {
    const int n = std::atoi(args);
    const int64_t count = n > 0 ? int64_t{n} : -int64_t{n};
    const int centro = n > 0 ? 0 : 1;
    std::fprintf(r.out, "SIGNS AND TRANSLATIONS OF THE SPACE GROUP SYMMETRY OPERATIONS: \n");
    std::fprintf(r.out, "-------------------------------------------------------------- \n");
    std::fprintf(r.out, "%" PRId64 " symmetry operations, centrosym=%d, ", count, centro);
    std::fprintf(r.out, centro == 0 ? "non centrosymmetric space group.\n"
                                    : "centrosymmetric space group.\n");
    need(count <= NSYM, "RECOMPILE -- nsym > NSYM");
    r.nsym = static_cast<int32_t>(count);
    r.centrosym = centro;
}

// Reads operator line k of `cmd` into the line buffer; end of input stops the run.
void read_operator_line(run& r, const char* cmd, int k) {
    if (!read_line(r, r.line))
        erroutf("%s: end of input with %d of %d operator lines still expected", cmd, r.nsym - k,
                r.nsym);
    cut_newline(r.line);
}

void print_numbers(run& r, const symop& op) {
    std::fprintf(r.out, "%6.2f %6.2f %6.2f %8.2f %6.2f %6.2f %8.2f %6.2f %6.2f %8.2f %6.2f %6.2f\n",
                 op.rot[0][0], op.rot[0][1], op.rot[0][2], op.rot[1][0], op.rot[1][1], op.rot[1][2],
                 op.rot[2][0], op.rot[2][1], op.rot[2][2], op.trans[0], op.trans[1], op.trans[2]);
}

// The text of one row of an operator, written from its numbers: the terms of the
// coefficients +1 and -1 in the order x, y, z, then the translation taken into [0, 1) as the
// smallest fraction n/d with d in 2, 3, 4, 6, 8, 12 that it matches within 0.001, else as a
// decimal; no leading "+", and "0" for a row with no term at all.
void row_text(const float rot[3], float trans, char out[SYMTEXTLEN]) {
    static const char* const plus[3] = {"+x", "+y", "+z"};
    static const char* const minus[3] = {"-x", "-y", "-z"};
    char buf[64] = "";
    for (int c = 0; c < 3; ++c) {
        if (rot[c] == 1.0f) std::strcat(buf, plus[c]);
        if (rot[c] == -1.0f) std::strcat(buf, minus[c]);
    }
    const double t = double(trans) - std::floor(double(trans));
    // Within 1e-4 of a whole number the translation is no translation, on either side of it.
    if (t > 1e-4 && t < 1 - 1e-4) {
        static const int denominators[] = {2, 3, 4, 6, 8, 12};
        bool written = false;
        for (int d : denominators) {
            const double n = std::round(t * d);
            if (std::fabs(t * d - n) <= 0.001 && n != 0 && n != d) {
                const int num = static_cast<int>(n);
                const int g = std::gcd(num, d);
                std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), "+%d/%d",
                              num / g, d / g);
                written = true;
                break;
            }
        }
        if (!written)
            std::snprintf(buf + std::strlen(buf), sizeof buf - std::strlen(buf), "+%.4f", t);
    }
    const char* text = buf[0] == '+' ? buf + 1 : buf;
    copy_text(out, text[0] == '\0' ? "0" : text, SYMTEXTLEN);
}

// Texts of operator k from its numbers, with those of its inversion partner (-R, -t) when the
// group is centrosymmetric.
void texts_from_numbers(run& r, int k) {
    const symop& op = r.symelement[k];
    for (int q = 0; q < 3; ++q) {
        row_text(op.rot[q], op.trans[q], r.symtext[k][q]);
        if (r.centrosym == 1) {
            const float neg[3] = {-op.rot[q][0], -op.rot[q][1], -op.rot[q][2]};
            row_text(neg, -op.trans[q], r.syminv[k][q]);
        }
    }
}

}  // namespace

void cmd_spacegroup(run& r, const char*, const char* args) {
    if (std::strlen(args) > SGSYMLEN - 1)
        erroutf("spacegroup: symbol \"%s\" is longer than %d characters", args, SGSYMLEN - 1);
    copy_text(r.space_group_symbol, args, SGSYMLEN);
    std::fprintf(r.out, "SPACE GROUP SYMMETRY: \n");
    std::fprintf(r.out, "--------------------\n");
    std::fprintf(r.out, "Space group symbol = %s, (string only used in writing output files) \n\n",
                 r.space_group_symbol);
}

void cmd_symm(run& r, const char*, const char* args) {
    read_count(r, args);
    for (int k = 0; k < r.nsym; ++k) {
        read_operator_line(r, "symm", k);
        symop& op = r.symelement[k];
        std::sscanf(r.line, "%f %f %f %f %f %f %f %f %f %f %f %f", &op.rot[0][0], &op.rot[0][1],
                    &op.rot[0][2], &op.rot[1][0], &op.rot[1][1], &op.rot[1][2], &op.rot[2][0],
                    &op.rot[2][1], &op.rot[2][2], &op.trans[0], &op.trans[1], &op.trans[2]);
        print_numbers(r, op);
        texts_from_numbers(r, k);
    }
    std::fprintf(r.out, "\n");
}

void cmd_symt(run& r, const char*, const char* args) {
    read_count(r, args);
    // The inverted text is one character longer than the text and must fit its field too.
    const int maxlen = SYMTEXTLEN - 1 - r.centrosym;
    for (int k = 0; k < r.nsym; ++k) {
        read_operator_line(r, "symt", k);
        need(std::strchr(r.line, ',') == nullptr,
             "I don't want commas in the symmetry specifiers!");
        char word[3][LINELEN];
        if (std::sscanf(r.line, "%199s %199s %199s", word[0], word[1], word[2]) != 3)
            erroutf("symt: operator line \"%s\" holds fewer than three words", r.line);
        for (const char* w : word)
            if (std::strlen(w) > static_cast<std::size_t>(maxlen))
                erroutf("symt: operator text \"%s\" is longer than %d characters", w, maxlen);
        if (r.err != nullptr)
            for (const char* w : word)
                for (const std::string& odd : operator_text_oddities(w))
                    std::fprintf(r.err, "line %d: operator text '%s': %s\n", r.lineno, w,
                                 odd.c_str());
        symop& op = r.symelement[k];
        for (int q = 0; q < 3; ++q) {
            copy_text(r.symtext[k][q], word[q], SYMTEXTLEN);
            int coef[3];
            rot_parse(word[q], coef);
            for (int c = 0; c < 3; ++c) op.rot[q][c] = static_cast<float>(coef[c]);
            op.trans[q] = trans_parse(r, word[q]);
        }
        std::fprintf(r.out, "%s  %s  %s\n", r.symtext[k][0], r.symtext[k][1], r.symtext[k][2]);
        print_numbers(r, op);
        if (r.centrosym == 1) {
            for (int q = 0; q < 3; ++q) invert_string(word[q], r.syminv[k][q]);
            std::fprintf(r.out, "%s  %s  %s\n", r.syminv[k][0], r.syminv[k][1], r.syminv[k][2]);
        }
    }
    std::fprintf(r.out, "\n");
}

void rot_parse(const char* text, int coef[3]) {
    coef[0] = coef[1] = coef[2] = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        const int c = axis_of(text[i]);
        if (c >= 0) coef[c] = i > 0 && text[i - 1] == '-' ? -1 : 1;
    }
}

float trans_parse(run& r, const char* text) {
    float t = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        if (!is_fraction(text, i)) continue;
        // Character codes are those of the bytes, 0 to 255, whatever the signedness of char.
        const float num = static_cast<float>(static_cast<unsigned char>(text[i - 1]) - '0');
        const float den = static_cast<float>(static_cast<unsigned char>(text[i + 1]) - '0');
        if (num < 0 || num > 9 || den < 0 || den > 9)
            std::fprintf(r.out, "Error in parsing fraction");
        t = num / den;
        if (i >= 2 && text[i - 2] == '-') t = -t;
    }
    return t;
}

void invert_string(const char* text, char* inverted) {
    // Every character moves one place right behind a sign slot; positions that no rule below
    // rewrites keep the text's own character.
    const int n = static_cast<int>(std::strlen(text));
    inverted[0] = ' ';
    std::memcpy(inverted + 1, text, n);
    inverted[n + 1] = '\0';
    for (int i = 0; i < n; ++i) {
        if (axis_of(text[i]) >= 0) {
            // -(+v) = -v, -(-v) = +v: the sign in front of the letter flips.
            inverted[i] = i > 0 && text[i - 1] == '-' ? '+' : '-';
        } else if (is_fraction(text, i) && is_digit(text[i - 1]) && is_digit(text[i + 1])) {
            // -(s a/b) = s (b-a)/b modulo 1: the numerator becomes b-a, its sign stays.
            inverted[i] = static_cast<char>('0' + (text[i + 1] - text[i - 1]));
        }
    }
}

}  // namespace dez
