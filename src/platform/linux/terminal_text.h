// The terminal's character set, and code page 932 (Shift-JIS), the
// program's own, through the C library's converters.
#pragma once

namespace platform::posix {

// Writes the characters in the terminal's character set (UTF-8 when the
// locale names none); one that it cannot hold becomes ".". out must hold
// 4 * count bytes; returns the number written.
int encode_for_terminal(const char32_t* points, int count, char* out);

}  // namespace platform::posix
