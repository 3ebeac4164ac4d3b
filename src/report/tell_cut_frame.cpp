#include "civ/civ.h"
#include "civ/report_frames.h"
#include "output/output.h"
#include "report/report.h"

namespace report {

namespace {

void tell(int frame_len) {
    output::event e{.kind = output::event_kind::cut_frame, .frame = civ::frame_buf, .frame_len = frame_len};
    output::emit(e);
}

}  // namespace

void tell_cut_frame() {
    if (civ::is_cut_frame(civ::frame_buf, civ::frame_len)) tell(civ::frame_bytes_held());
}

void tell_dropped_report() {
    if (civ::dropped_len > 0 && civ::is_dropped_cut_frame(civ::frame_buf, civ::dropped_len)) tell(civ::dropped_len);
}

}  // namespace report
