/*
 * Builds the CI-V frames the simulated radio sends to its controller, each a fixed header,
 * space-padded fields and the FD end byte, and checks whether a received frame is addressed to the
 * radio.
 */
#include "frames.h"

namespace radio_sim {

namespace {

// Writes exactly width bytes, cutting longer text and padding shorter with spaces: "ABC" at width
// 4 gives 'A' 'B' 'C' ' '.
void put_field(bytes& frame, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        frame.push_back(i < text.size() ? static_cast<unsigned char>(text[i]) : ' ');
}

}  // namespace

bytes answer(bool positive) {
    return {0xFE, 0xFE, CONTROLLER, RADIO, static_cast<unsigned char>(positive ? 0xFB : 0xFA), 0xFD};
}

bytes callsign_report(unsigned char mark, const std::string& first, const std::string& suffix,
                      const std::string& second, const std::string& third, const std::string& fourth) {
    bytes frame = {0xFE, 0xFE, CONTROLLER, RADIO, REPORT, CALLSIGN_REPORT, 0x01, 0x00, mark};
    put_field(frame, first, 8);
    put_field(frame, suffix, 4);
    put_field(frame, second, 8);
    put_field(frame, third, 8);
    put_field(frame, fourth, 8);
    // Nine header bytes, 36 field bytes and FD make every callsign frame 46 bytes long.
    frame.push_back(0xFD);
    return frame;
}

bytes message_report(const std::string& text) {
    bytes frame = {0xFE, 0xFE, CONTROLLER, RADIO, REPORT, MESSAGE_REPORT, 0x01};
    put_field(frame, text, 20);
    frame.push_back(0xFD);
    return frame;
}

bool is_for_radio(const bytes& frame) {
    // Five bytes is the least that holds both FE bytes, both addresses and FD, so FE FE 7C E0 FD
    // passes with no command byte.
    return frame.size() >= 5 && frame[0] == 0xFE && frame[1] == 0xFE && frame[2] == RADIO &&
           frame[3] == CONTROLLER && frame.back() == 0xFD;
}

}  // namespace radio_sim
