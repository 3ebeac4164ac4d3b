#include "platform/linux/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "platform/screen_text.h"
#include "platform/platform.h"

namespace platform::posix {

namespace {

const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);
iconv_t to_locale = NO_CONVERTER;  // unused when UTF-8
bool locale_is_utf8 = true;
bool locale_read;

void read_locale() {
    locale_read = true;
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    // The C and POSIX locales name plain ASCII; a bare server login is
    // still almost always a UTF-8 terminal.
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return;
    to_locale = iconv_open(codeset, "UTF-32LE");
    locale_is_utf8 = to_locale == NO_CONVERTER;
}

int encode(char32_t c, char* out) {
    if (locale_is_utf8) return encode_utf8(c, out);
    unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                           static_cast<unsigned char>(c >> 16), 0};
    char* in_p = reinterpret_cast<char*>(in);
    char* out_p = out;
    size_t in_left = 4, out_left = 4;
    iconv(to_locale, nullptr, nullptr, nullptr, nullptr);
    if (iconv(to_locale, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1)) return 0;
    return static_cast<int>(4 - out_left);
}

}  // namespace

int encode_for_terminal(const char32_t* points, int count, char* out) {
    if (!locale_read) read_locale();
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const int written = encode(points[i], out + n);
        if (written == 0) out[n++] = '.';
        n += written;
    }
    return n;
}

}  // namespace platform::posix

namespace platform {

long decode_cp932(const unsigned char* bytes, int count) {
    // Code page 932 keeps ASCII as it is; the converter is for the rest.
    if (count == 1 && bytes[0] < 0x80) return bytes[0];
    static const iconv_t from_cp932 = iconv_open("UTF-32LE", "CP932");
    if (from_cp932 == posix::NO_CONVERTER) return -1;
    char in[2] = {static_cast<char>(bytes[0]), static_cast<char>(count > 1 ? bytes[1] : 0)};
    unsigned char out[8];
    char* in_p = in;
    char* out_p = reinterpret_cast<char*>(out);
    size_t in_left = static_cast<size_t>(count), out_left = sizeof out;
    iconv(from_cp932, nullptr, nullptr, nullptr, nullptr);
    if (iconv(from_cp932, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1) || in_left != 0 ||
        out_left != 4)
        return -1;
    return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<long>(out[3]) << 24);
}

}  // namespace platform
