#include "civ/civ.h"
#include "civ/report_frames.h"
#include "output/output.h"
#include "report/report.h"

namespace report {

namespace {

int append(char* line, int len, const char* text) {
    while (*text) line[len++] = *text++;
    return len;
}

int append(char* line, int len, const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) line[len++] = static_cast<char>(bytes[i]);
    return len;
}

}  // namespace

void show_callsign_report() {
    civ::callsign_report r;
    if (!civ::read_callsign_report(civ::frame_buf, civ::frame_len, &r)) return;

    // Field bytes go out exactly as the radio sent them, zero bytes included.
    char line[64];
    int len = append(line, 0, r.my, civ::CALLSIGN_LENGTH);
    len = append(line, len, "  /");
    len = append(line, len, r.suffix, civ::SUFFIX_LENGTH);
    len = append(line, len, "   ");
    len = append(line, len, r.ur, civ::CALLSIGN_LENGTH);
    len = append(line, len, "   ");
    len = append(line, len, r.rpt1, civ::CALLSIGN_LENGTH);
    len = append(line, len, "   ");
    len = append(line, len, r.rpt2, civ::CALLSIGN_LENGTH);
    if (r.mark == civ::MARK_RPT)
        len = append(line, len, "  RPT?");
    else if (r.mark == civ::MARK_UR)
        len = append(line, len, "  UR?");
    len = append(line, len, "\n");

    output::event e{.kind = output::event_kind::callsign, .line = line, .line_len = len, .frame = civ::frame_buf,
                    .frame_len = civ::frame_bytes_held(), .callsign = &r};
    output::emit(e);
}

}  // namespace report
