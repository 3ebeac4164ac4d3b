/*
 * Checks how `platform::shown_code_points` and `platform::shown_utf8_code_points` turn console
 * bytes into code points. The expected strings show that printable text and CR LF pairs pass
 * unchanged. A lone CR or LF, ESC, DEL, C1 controls, the line separator and bytes that do not
 * decode each become one '.'. The code-page cases use the small `decode` below in place of a
 * system decoder, and each UTF-8 case is built with the same table layout.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console_text.h"

namespace {

// A few characters of code page 932, enough to tell every path apart; the
// builds pass the system's own decoder.
long decode(const unsigned char* b, int count) {
    // Gets one byte or a lead byte and the byte after it, and returns the code point or -1 when
    // the bytes are no character.
    if (count == 1) {
        if (b[0] <= 0x80) return b[0];                             // 0x80 is U+0080, a C1 control
        // 0xBA gives 0xFF61 + 0x19 = 0xFF7A, the first expected katakana in the table below.
        if (b[0] >= 0xA1 && b[0] <= 0xDF) return 0xFF61 + b[0] - 0xA1;  // half-width katakana
        return -1;
    }
    if (b[0] == 0x82 && b[1] == 0xA0) return 0x3041;  // ぁ
    if (b[0] == 0x81 && b[1] == 0x40) return 0x3000;  // the ideographic space
    if (b[0] == 0x87 && b[1] == 0x40) return 0x2028;  // no such pair; a separator for the test
    // Any other pair fails, so "\x82" "A" does not decode as a pair and 'A' is tried on its own.
    return -1;
}

std::u32string shown(const std::string& text) {
    // Each byte yields at most one code point, so text.size() places is enough room, and the
    // result is cut to the count the call returns.
    std::u32string out(text.size(), U'?');
    out.resize(platform::shown_code_points(text.data(), static_cast<int>(text.size()), decode, out.data()));
    return out;
}

TEST(ConsoleText, ShowsCharactersAndDotsForControlsAndWhatDoesNotDecode) {
    const struct {
        const char* name;
        std::string text;
        std::u32string expected;
    } cases[] = {
        {"text and CR LF pass", "Msg:AB \r\n", U"Msg:AB \r\n"},
        {"half-width katakana", "\xBA\xDD\xCA\xDE", U"\uFF7A\uFF9D\uFF8A\uFF9E"},
        {"two-byte characters", "\x82\xA0\x81\x40", U"\u3041\u3000"},
        {"escape sequences lose their ESC", "\x1B]0;x\x07" "AB\x1B[31m", U".]0;x.AB.[31m"},
        {"lone CR, lone LF, DEL", "a\rb\nc\x7F", U"a.b.c."},
        {"CR as the last byte", "a\r", U"a."},
        {"a C1 control", "\x80", U"."},
        {"a pair that decodes to a line separator", "\x87\x40", U"."},
        {"a byte that does not decode", "\xFD" "a", U".a"},
        {"a lead byte whose pair does not decode: the next byte on its own", "\x82" "A", U".A"},
        {"the next byte on its own starts a pair", "\x81\x82\xA0", U".\u3041"},
        {"a lead byte at the end", "a\x82", U"a."},
        {"nothing", "", U""},
    };
    // Each case's name is attached to its failure so a broken row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(shown(c.text), c.expected) << c.name;
}

std::u32string shown_utf8(const std::string& text) {
    // Sized and cut the same way as `shown`: one place per byte, trimmed to the returned count.
    std::u32string out(text.size(), U'?');
    out.resize(platform::shown_utf8_code_points(text.data(), static_cast<int>(text.size()), out.data()));
    return out;
}

TEST(ConsoleText, ShowsUtf8TextByTheSameRules) {
    const struct {
        const char* name;
        std::string text;
        std::u32string expected;
    } cases[] = {
        {"text, katakana, kanji and CR LF pass", "N1 \uFF7A\u6F22\r\n", U"N1 \uFF7A\u6F22\r\n"},
        {"beyond the basic plane", "\U0001F4FB", U"\U0001F4FB"},
        {"escape sequences lose their ESC; lone LF, DEL", "\x1B[31ma\nb\x7F", U".[31ma.b."},
        {"C1 and the line separator", "\u0085\u2028", U".."},
        {"a continuation byte alone, a byte no character starts", "\x80\xFF", U".."},
        {"a sequence cut short: the byte that cut it on its own", "\xE6\xBC" "A", U".A"},
        {"cut short at the end", "a\xE6", U"a."},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_utf8(c.text), c.expected) << c.name;
}

}  // namespace
