// How the radio's bytes read in a record that other programs take in: as
// UTF-8 characters, whatever code page they came in.
#pragma once

#include <string>

namespace output {

// A field of a report as text: code page 932 decoded, trailing spaces
// removed (the radio pads every field with them), inner spaces kept, and
// what cannot be shown (a control, a byte that does not decode) as U+FFFD.
std::string field_text(const unsigned char* bytes, int count);
// The same, appended to out.
void append_field_text(std::string& out, const unsigned char* bytes, int count);

// What the UR field asks for, read as D-STAR gateways read it: "cq",
// "repeater" (a call routed to a repeater's area), "unlink", "info",
// "echo", "link" (as REF001CL asks), else "station".
const char* ur_kind(const unsigned char* ur);

}  // namespace output
