// Any byte stream from the air through frame assembly, both report lines
// and the cut frames, checking what must hold whatever arrives.
#include <cstdlib>
#include <cstring>
#include <string>

#include "civ/civ.h"
#include "civ/report_frames.h"
#include "fake_platform.h"
#include "output/output.h"
#include "require.h"
#include "report/report.h"
#include "report_layout.h"

namespace {

// How many cut frames were told since the last byte came.
int cut_frames;
void count_cut(const output::event& e, const output::when&) {
    if (e.kind != output::event_kind::cut_frame) return;
    require(e.line_len == 0, "a cut frame has no line");
    require(e.frame == civ::frame_buf && e.frame_len >= 1 && e.frame_len <= civ::FRAME_LEN_CEILING + 1,
            "a cut frame is bytes the buffer holds");
    ++cut_frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    fake::reset();
    output::add_sink(count_cut);
    fake::the.line.assign(data, data + size);
    while (fake::the.line_pos < fake::the.line.size()) {
        const int complete = civ::receive_frame_byte();
        require(civ::frame_len >= 0 && civ::frame_len <= civ::FRAME_LEN_CEILING, "frame_len within 0 to 253");
        require(civ::frame_buf[254] == 0, "position 254 is never written");
        cut_frames = 0;
        if (!complete) {
            const int dropped = civ::dropped_len;
            report::tell_dropped_report();
            // Our own frames begin FE FE and are no report: whatever else
            // was dropped is a report cut short or noise.
            const bool ours = dropped >= 2 && civ::frame_buf[0] == civ::PREAMBLE &&
                              civ::frame_buf[1] == civ::PREAMBLE && !civ::begins_as_report(civ::frame_buf, dropped);
            require(cut_frames == (dropped > 0 && !ours ? 1 : 0),
                    "a frame dropped as our own echo is told as cut unless it could be ours");
            continue;
        }
        const unsigned char* after = civ::frame_buf + civ::frame_start;
        require(!(after[1] == civ::RADIO_ADDRESS && after[2] == civ::CONTROLLER_ADDRESS),
                "a frame from E0 to 7C never reaches a display");
        const std::size_t events = fake::the.events.size();
        report::show_callsign_report();
        report::show_message_report();
        require(fake::the.events.size() <= events + 1, "at most one line per frame");
        const bool line = fake::the.events.size() == events + 1;
        report::tell_cut_frame();
        require(cut_frames <= (line ? 0 : 1), "a frame gives a line or a cut frame, never both");
        require(line || cut_frames == 1 || !civ::begins_as_report(civ::frame_buf, civ::frame_len),
                "a frame that began as a report gives its line or a cut frame");
        if (fake::the.events.size() == events + 1) {
            const std::string& event = fake::the.events.back();
            require(event.rfind("out:", 0) == 0, "report lines go to standard output");
            const layout::kind line = layout::report_line(std::string_view(event).substr(4));
            require(line != layout::kind::none, "a report line has one of the two layouts, its line end included");
            // A line only from a frame of at least its full length: FD at
            // position 27 (message) or 45 (call signs) at the earliest.
            require(civ::frame_len >= (line == layout::kind::message ? 28 : 46),
                    "a line only from a frame of its full length");
        }
        civ::frame_len = 0;
    }
    return 0;
}
