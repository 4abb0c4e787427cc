/*
 * Walks an operator text once from left to right and collects a sentence for each place where its
 * reading departs from what is written. Runs of digits and points and characters of several bytes
 * are taken whole and move the index themselves; other characters are judged singly. Tallies of
 * slashes and axis letters, kept on the way, give the closing remarks. Nothing is printed here:
 * the caller gets the sentences in text order, those about the whole text last.
 */
#include "experiment/operator_text.hpp"

#include <cstdio>
#include <cstring>

namespace dez {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_axis(char c) { return c == 'x' || c == 'y' || c == 'z'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string quoted(const char* from, std::size_t n) {
    std::string q(1, '\'');
    q.append(from, n);
    q.push_back('\'');
    return q;
}

}  // namespace

std::vector<std::string> operator_text_oddities(const char* text) {
    std::vector<std::string> odd;
    const std::size_t n = std::strlen(text);
    int fractions = 0;
    int seen[3] = {0, 0, 0};
    for (std::size_t i = 0; i < n;) {
        const char c = text[i];
        if (is_digit(c) || c == '.') {
            // A run of digits and points: a decimal, a fraction, a coefficient or a lone number.
            std::size_t j = i;
            bool point = false;
            for (; j < n && (is_digit(text[j]) || text[j] == '.'); ++j)
                if (text[j] == '.') point = true;
            const std::string run = quoted(text + i, j - i);
            // The point is tested first, so "1.5/2" is reported as a decimal and not as a long
            // numerator.
            if (point) {
                odd.push_back("the decimal " + run +
                              " is passed over: write the translation as a fraction such as 1/2");
            } else if (j < n && text[j] == '/') {
                // The parser takes the one character before the slash: "11/2" is read as 1/2.
                if (j - i > 1)
                    odd.push_back("the numerator " + run + " is read as its last digit only");
            } else if (i > 0 && text[i - 1] == '/') {
                // Likewise only the character after the slash counts: "1/12" is read as 1/1, a
                // translation of 1.
                if (j - i > 1)
                    odd.push_back("the denominator " + run + " is read as its first digit only");
                else if (c == '0')
                    odd.push_back("the fraction over 0 gives an infinite translation");
            } else if (j < n &&
                       (is_axis(text[j]) || text[j] == 'X' || text[j] == 'Y' || text[j] == 'Z')) {
                // Reached only when no slash touches the run, so the 2 of "1/2x" is a denominator
                // and not a coefficient. In "-2x" the digit also parts the sign from the letter,
                // and x is read as +1.
                odd.push_back(
                    "the coefficient " + run +
                    " is passed over: a coordinate can only be taken once, with its sign");
            } else {
                odd.push_back("the number " + run +
                              " is no fraction and is passed over: the translation is read from "
                              "fractions such as 1/2 only");
            }
            i = j;
            continue;
        }
        if (c == '/') {
            ++fractions;
            if (i == 0 || i + 1 >= n || !is_digit(text[i - 1]) || !is_digit(text[i + 1]))
                odd.push_back("the '/' has no one-digit number on each side");
        } else if (is_axis(c)) {
            // Testing for exactly 2 gives one remark per letter, however often it recurs.
            if (++seen[c - 'x'] == 2)
                odd.push_back(std::string("'") + c +
                              "' appears more than once: the last one decides");
        } else if (c == 'X' || c == 'Y' || c == 'Z') {
            odd.push_back(std::string("the capital '") + c + "' is passed over: write '" +
                          static_cast<char>(c - 'X' + 'x') + "'");
        } else if (is_letter(c)) {
            odd.push_back(std::string("the letter '") + c + "' is passed over");
        } else if (c == ',') {
            odd.push_back(
                "a comma: \"symt\" stops the run at a comma; separate the three texts by blanks");
        } else if (c == ';' || c == ':' || c == '|' || c == '(' || c == ')' || c == '[' ||
                   c == ']' || c == '*') {
            odd.push_back(std::string("the separator '") + c +
                          "' is passed over; separate the three texts by blanks");
        } else if (c == '+' || c == '-') {
            if (i + 1 >= n)
                odd.push_back(std::string("the '") + c + "' at the end stands before nothing");
        } else {
            // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
            const unsigned char u = static_cast<unsigned char>(c);
            if (u >= 0xc0) {
                // A character of several bytes (UTF-8) is named whole.
                std::size_t j = i + 1;
                while (j < n && (static_cast<unsigned char>(text[j]) & 0xc0) == 0x80) ++j;
                // Bytes 0x80 to 0xbf continue a character, so 0xc3 0xa9 gives one remark. Such a
                // byte without a lead byte before it falls through to the hexadecimal form below.
                odd.push_back("the character " + quoted(text + i, j - i) + " is passed over");
                i = j;
                continue;
            }
            char buf[48];
            if (u >= 0x20 && u < 0x7f)
                std::snprintf(buf, sizeof buf, "the character '%c' is passed over", c);
            else
                std::snprintf(buf, sizeof buf, "the byte 0x%02x is passed over", u);
            odd.emplace_back(buf);
        }
        ++i;
    }
    // Slashes are what is counted: "1/2+1/4" has two and its translation is 0.25.
    if (fractions > 1) odd.push_back("the text holds several fractions: the last one decides");
    // Capitals are not tallied, so a lone "X" draws this remark besides its own.
    if (seen[0] + seen[1] + seen[2] == 0 && n > 0)
        odd.push_back("no coordinate x, y or z is read: the row of the rotation is 0");
    return odd;
}

}  // namespace dez
