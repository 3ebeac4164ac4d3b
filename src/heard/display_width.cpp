/*
 * Counts the terminal columns a UTF-8 string takes. display_width decodes the string one code
 * point at a time with next_code_point and sums char_width of each, which looks the code point up
 * in two range tables.
 */
#include "heard/display_width.h"

namespace heard {

namespace {

struct range {
    char32_t first, last;
};

// East Asian Wide (W) and Fullwidth (F) blocks: CJK, kana, Hangul, the
// full-width forms, and the emoji most often seen.
constexpr range WIDE[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

constexpr range COMBINING[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0x3099, 0x309A}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

template <int N>
bool in(const range (&ranges)[N], char32_t c) {
    for (const range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t* at) {
    const auto b = static_cast<unsigned char>(text[(*at)++]);
    // The lead byte sets how many continuation bytes follow: for example 0xE3 is at least 0xE0, so
    // two more.
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A lone continuation byte (0x80 to 0xBF) gives U+FFFD and consumes only itself.
    if (b >= 0x80 && more == 0) return U'\uFFFD';
    // The mask keeps the lead byte's payload bits: with two bytes to follow, 0x3F >> 2 is 0x0F.
    char32_t c = more == 0 ? b : b & (0x3F >> more);
    for (; more > 0; --more) {
        // A missing or bad continuation byte is left unconsumed, so the next call decodes it
        // afresh.
        if (*at >= text.size() || (static_cast<unsigned char>(text[*at]) & 0xC0) != 0x80) return U'\uFFFD';
        c = (c << 6) | (static_cast<unsigned char>(text[(*at)++]) & 0x3F);
    }
    return c;
}

int char_width(char32_t c) {
    if (c < 0x300) return 1;
    // Combining ranges are checked before wide ones.
    if (in(COMBINING, c)) return 0;
    return in(WIDE, c) ? 2 : 1;
}

int display_width(std::string_view utf8) {
    int width = 0;
    for (std::size_t at = 0; at < utf8.size();) width += char_width(next_code_point(utf8, &at));
    return width;
}

}  // namespace heard
