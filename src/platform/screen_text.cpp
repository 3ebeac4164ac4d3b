#include "platform/screen_text.h"

namespace platform {

namespace {

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// CR LF passes when keep_crlf; every other character that read_one takes
// (moving *i past its bytes) is kept, or is replacement when it is a
// control or none (-1).
template <class Read>
int code_points(const unsigned char* bytes, int count, bool keep_crlf, char32_t replacement, char32_t* out,
                Read read_one) {
    int n = 0;
    for (int i = 0; i < count;) {
        if (keep_crlf && bytes[i] == '\r' && i + 1 < count && bytes[i + 1] == '\n') {
            out[n++] = U'\r';
            out[n++] = U'\n';
            i += 2;
            continue;
        }
        const long c = read_one(&i);
        out[n++] = c < 0 || is_control(static_cast<char32_t>(c)) ? replacement : static_cast<char32_t>(c);
    }
    return n;
}

// One code-page-932 character; a lead byte whose pair does not decode is
// one byte, and the next is tried on its own.
long read_cp932(const unsigned char* bytes, int count, cp932_decoder decode, int* i) {
    const int length = is_lead_byte(bytes[*i]) && *i + 1 < count ? 2 : 1;
    const long c = decode(bytes + *i, length);
    *i += c < 0 ? 1 : length;
    return c;
}

}  // namespace

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

int shown_code_points(const char* text, int count, cp932_decoder decode, char32_t* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return code_points(bytes, count, true, U'.', out, [&](int* i) { return read_cp932(bytes, count, decode, i); });
}

int field_code_points(const unsigned char* bytes, int count, cp932_decoder decode, char32_t* out) {
    return code_points(bytes, count, false, U'\uFFFD', out,
                       [&](int* i) { return read_cp932(bytes, count, decode, i); });
}

int shown_field_bytes(const char* text, int count, cp932_decoder decode, char* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int n = 0;
    for (int i = 0; i < count;) {
        const int from = i;
        const long c = read_cp932(bytes, count, decode, &i);
        if (c < 0 || is_control(static_cast<char32_t>(c))) out[n++] = '.';
        else
            for (int b = from; b < i; ++b) out[n++] = text[b];
    }
    return n;
}

int shown_utf8_code_points(const char* text, int count, char32_t* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    return code_points(bytes, count, true, U'.', out, [&](int* i) -> long {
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

int encode_utf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

int utf8_text(const char* text, int count, cp932_decoder decode, const char* line_end, char* out) {
    // Our texts are a few hundred bytes at most; a longer one is taken in
    // pieces, at worst through a two-byte character, shown then as ".".
    constexpr int PIECE = 512;
    char32_t shown[PIECE];
    int n = 0;
    for (int done = 0; done < count; done += PIECE) {
        const int part = count - done < PIECE ? count - done : PIECE;
        const int points = shown_code_points(text + done, part, decode, shown);
        for (int i = 0; i < points; ++i) {
            if (shown[i] == U'\r' && i + 1 < points && shown[i + 1] == U'\n') {
                for (const char* e = line_end; *e; ++e) out[n++] = *e;
                ++i;
                continue;
            }
            n += encode_utf8(shown[i], out + n);
        }
    }
    return n;
}

}  // namespace platform
