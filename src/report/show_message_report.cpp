#include "civ/civ.h"
#include "civ/report_frames.h"
#include "output/output.h"
#include "report/report.h"

namespace report {

namespace {

// Keeps ASCII and the single-byte katakana of Shift-JIS; control bytes and
// the bytes from E0 up, which could only start a character cut in half, go.
char shown(unsigned char b) { return (b >= 0x20 && b <= 0xDF) ? static_cast<char>(b) : '.'; }

}  // namespace

void show_message_report() {
    civ::message_report r;
    if (!civ::read_message_report(civ::frame_buf, civ::frame_len, &r)) return;

    char line[4 + civ::MESSAGE_LENGTH + 1] = {'M', 's', 'g', ':'};
    for (int i = 0; i < civ::MESSAGE_LENGTH; ++i) line[4 + i] = shown(r.text[i]);
    line[4 + civ::MESSAGE_LENGTH] = '\n';

    output::event e{.kind = output::event_kind::message, .line = line, .line_len = sizeof line,
                    .frame = civ::frame_buf, .frame_len = civ::frame_bytes_held(), .message = &r};
    output::emit(e);
}

}  // namespace report
