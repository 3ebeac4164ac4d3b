#include <gtest/gtest.h>

#include <string>

#include "platform/screen_text.h"

namespace {

// A few characters of code page 932, enough to tell every path apart; the
// builds pass the system's own decoder.
long decode(const unsigned char* b, int count) {
    if (count == 1) {
        if (b[0] <= 0x80) return b[0];                             // 0x80 is U+0080, a C1 control
        if (b[0] >= 0xA1 && b[0] <= 0xDF) return 0xFF61 + b[0] - 0xA1;  // half-width katakana
        return -1;
    }
    if (b[0] == 0x82 && b[1] == 0xA0) return 0x3041;  // ぁ
    if (b[0] == 0x81 && b[1] == 0x40) return 0x3000;  // the ideographic space
    if (b[0] == 0x87 && b[1] == 0x40) return 0x2028;  // no such pair; a separator for the test
    // The lead bytes' edges, each next to a byte that is no lead byte.
    if (b[0] == 0x9F && b[1] == 0x40) return 0x6A97;  // 檗
    if (b[0] == 0xE0 && b[1] == 0x40) return 0x6F3E;  // 漾
    if (b[0] == 0xFC && b[1] == 0x4B) return 0x9ED1;  // 黑
    return -1;
}

std::u32string shown(const std::string& text) {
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
        {"0x9F, the last lead byte before the katakana", "\x9F\x40", U"\u6A97"},
        {"0xE0, the first lead byte after them", "\xE0\x40", U"\u6F3E"},
        {"0xFC, the last lead byte", "\xFC\x4B", U"\u9ED1"},
        {"a byte that does not decode", "\xFD" "a", U".a"},
        {"a lead byte whose pair does not decode: the next byte on its own", "\x82" "A", U".A"},
        {"the next byte on its own starts a pair", "\x81\x82\xA0", U".\u3041"},
        {"a lead byte at the end", "a\x82", U"a."},
        {"nothing", "", U""},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.text), c.expected) << c.name;
}

std::u32string shown_utf8(const std::string& text) {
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
        {"the bidirectional controls", "\u061C\u200E\u200F\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069",
         U"............"},
        {"their neighbours pass", "\u061B\u200D\u2029x\u202F\u2065\u206A", U"\u061B\u200D.x\u202F\u2065\u206A"},
        {"a continuation byte alone, a byte no character starts", "\x80\xFF", U".."},
        {"a sequence cut short: the byte that cut it on its own", "\xE6\xBC" "A", U".A"},
        {"cut short at the end", "a\xE6", U"a."},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_utf8(c.text), c.expected) << c.name;
}

// A report's field on its own, for a record: no line end passes, and what
// cannot be shown is U+FFFD rather than a dot that could be the radio's.
TEST(ConsoleText, FieldsShowU_FFFDForWhatCannotBeShown) {
    const struct {
        const char* name;
        std::string field;
        std::u32string expected;
    } cases[] = {
        {"text", "N1DEMO  ", U"N1DEMO  "},
        {"a dot is a dot", "A.B", U"A.B"},
        {"CR LF is two controls", "a\r\nb", U"a\uFFFD\uFFFDb"},
        {"controls, DEL and what does not decode", std::string("\0\x1B\x7F\xFD", 4), U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"two-byte characters and katakana", "\x82\xA0\xB1", U"\u3041\uFF71"},
    };
    for (const auto& c : cases) {
        std::u32string out(c.field.size(), U'?');
        out.resize(platform::field_code_points(reinterpret_cast<const unsigned char*>(c.field.data()),
                                               static_cast<int>(c.field.size()), decode, out.data()));
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// A field kept as its bytes for a stream that takes them as they are: the
// same characters pass, byte for byte, and each that may not is one ".".
TEST(ConsoleText, FieldBytesKeepWhatIsShownAndDotTheRest) {
    const struct {
        const char* name;
        std::string field, expected;
    } cases[] = {
        {"text", "N1DEMO", "N1DEMO"},
        {"katakana and two-byte characters, byte for byte", "\xB1\x82\xA0", "\xB1\x82\xA0"},
        {"escape sequences lose their ESC and BEL", "\x1B]0;X\x07", ".]0;X."},
        {"CR LF, NUL, DEL and a C1 control", std::string("\r\n\0\x7F\x80", 5), "....."},
        {"a pair that decodes to a control is one dot", "A\x87\x40", "A."},
        {"a byte that does not decode", "\xFD" "a", ".a"},
        {"a lead byte whose pair does not decode", "\x82" "A", ".A"},
    };
    for (const auto& c : cases) {
        std::string out(c.field.size(), '?');
        out.resize(platform::shown_field_bytes(c.field.data(), static_cast<int>(c.field.size()), decode, out.data()));
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

// Redirected standard output as UTF-8 text: the console's rules, and the
// line end the system's own files use.
TEST(ConsoleText, Utf8TextWithTheSystemsLineEnds) {
    const struct {
        std::string text, line_end, expected;
    } cases[] = {
        {"Msg:\xBA\xDD \x1B[2J\r\n", "\n", "Msg:\xEF\xBD\xBA\xEF\xBE\x9D .[2J\n"},
        {"\x82\xA0\r\nA\r\n", "\r\n", "\xE3\x81\x81\r\nA\r\n"},
        {"a\rb\n", "\n", "a.b."},
    };
    for (const auto& c : cases) {
        std::string out(4 * c.text.size(), '?');
        out.resize(platform::utf8_text(c.text.data(), static_cast<int>(c.text.size()), decode, c.line_end.c_str(),
                                       out.data()));
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(ConsoleText, Utf8OfEveryLength) {
    const struct {
        char32_t c;
        std::string utf8;
    } cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u3041', "\xE3\x81\x81"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
        // Each length's first and last character.
        {U'\0', std::string(1, '\0')},
        {U'\x7F', "\x7F"},
        {U'\x80', "\xC2\x80"},
        {U'\u07FF', "\xDF\xBF"},
        {U'\u0800', "\xE0\xA0\x80"},
        {U'\uFFFF', "\xEF\xBF\xBF"},
        {U'\U00010000', "\xF0\x90\x80\x80"},
        {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        char out[4];
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(platform::encode_utf8(c.c, out))), c.utf8)
            << "U+" << std::hex << static_cast<unsigned long>(c.c);
    }
}

}  // namespace
