#include "platform/console_text.h"

namespace platform {

namespace {

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool is_control(long c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// CR LF passes; every other character that read_one takes (moving *i past
// its bytes) is shown, or "." when it is a control or is none (-1).
template <class Read>
int shown(const char* text, int count, char32_t* out, Read read_one) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    for (int i = 0; i < count;) {
        if (bytes[i] == '\r' && i + 1 < count && bytes[i + 1] == '\n') {
            out[n++] = U'\r';
            out[n++] = U'\n';
            i += 2;
            continue;
        }
        const long c = read_one(bytes, &i);
        out[n++] = c < 0 || is_control(c) ? U'.' : static_cast<char32_t>(c);
    }
    return n;
}

}  // namespace

int shown_code_points(const char* text, int count, cp932_decoder decode, char32_t* out) {
    return shown(text, count, out, [&](const unsigned char* bytes, int* i) {
        int length = is_lead_byte(bytes[*i]) && *i + 1 < count ? 2 : 1;
        const long c = decode(bytes + *i, length);
        *i += c < 0 ? 1 : length;
        return c;
    });
}

int shown_utf8_code_points(const char* text, int count, char32_t* out) {
    return shown(text, count, out, [&](const unsigned char* bytes, int* i) {
        const unsigned char b = bytes[(*i)++];
        int more = b >= 0xF8 ? -1 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : b >= 0x80 ? -1 : 0;
        long c = more < 0 ? -1 : more == 0 ? b : b & (0x3F >> more);
        for (; more > 0 && c >= 0; --more) {
            if (*i < count && (bytes[*i] & 0xC0) == 0x80) c = (c << 6) | (bytes[(*i)++] & 0x3F);
            else c = -1;  // the byte that broke the sequence starts the next character
        }
        return c > 0x10FFFF ? -1 : c;
    });
}

}  // namespace platform
