#include "output/record_text.h"

#include <cstring>

#include "civ/report_frames.h"
#include "platform/screen_text.h"
#include "platform/platform.h"

namespace output {

void append_field_text(std::string& out, const unsigned char* bytes, int count) {
    char32_t points[civ::MESSAGE_LENGTH];
    int n = platform::field_code_points(bytes, count < civ::MESSAGE_LENGTH ? count : civ::MESSAGE_LENGTH,
                                        platform::decode_cp932, points);
    while (n > 0 && points[n - 1] == U' ') --n;
    char utf8[4 * civ::MESSAGE_LENGTH];
    int length = 0;
    for (int i = 0; i < n; ++i) length += platform::encode_utf8(points[i], utf8 + length);
    out.append(utf8, static_cast<std::size_t>(length));
}

std::string field_text(const unsigned char* bytes, int count) {
    std::string text;
    append_field_text(text, bytes, count);
    return text;
}

const char* ur_kind(const unsigned char* ur) {
    constexpr int N = civ::CALLSIGN_LENGTH;
    if (std::memcmp(ur, "CQCQCQ  ", N) == 0) return "cq";
    if (ur[0] == '/') return "repeater";
    // Seven spaces and a letter: a command to the repeater's gateway.
    if (std::memcmp(ur, "       ", N - 1) == 0) {
        switch (ur[N - 1]) {
            case 'U': return "unlink";
            case 'I': return "info";
            case 'E': return "echo";
        }
    }
    // A reflector or repeater's call (six characters), its module, then L.
    bool six_named = true;
    for (int i = 0; i < 6; ++i) six_named = six_named && ur[i] != ' ';
    if (six_named && ur[N - 1] == 'L') return "link";
    return "station";
}

}  // namespace output
