// How many terminal columns text takes, so that a table of Japanese text
// lines up: half-width katakana take one, kanji and kana two.
#pragma once

#include <string_view>

namespace heard {

// The code point at text[*at] (UTF-8), *at moved past it; U+FFFD for a
// byte that starts none.
char32_t next_code_point(std::string_view text, std::size_t* at);

// Columns of one character: 2 for East Asian wide and full-width ones, 0
// for combining marks, 1 for the rest (the ambiguous ones included, as
// most terminals show them).
int char_width(char32_t c);

int display_width(std::string_view utf8);

}  // namespace heard
