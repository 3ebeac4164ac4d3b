// What a screen that shows Unicode (a Windows console, a terminal) is given
// for the program's text. The bytes are code page 932 (Shift-JIS), and
// report lines carry whatever the radio received over the air, escape
// sequences included: nothing of it may act on the screen. Pure, so that every build tests it; the decoding
// itself is the system's, passed in.
#pragma once

namespace platform {

// A character no screen is given as itself: C0, DEL, C1, the line and
// paragraph separators, and the bidirectional controls (U+061C,
// U+200E/200F, U+202A-202E, U+2066-2069), which turn the text after them
// around and so can make a line read as something else than it holds.
bool is_control(char32_t c);

// The code point of one code-page-932 character of count bytes (1 or 2),
// or -1 when the bytes are not one.
using cp932_decoder = long (*)(const unsigned char* bytes, int count);

// The characters to show for text: CR LF passes; every other control
// character (is_control) and every byte
// that does not decode becomes ".". A lead byte whose pair does not decode
// is one "." and the byte after it is tried on its own. out must hold count
// code points; returns the number written.
int shown_code_points(const char* text, int count, cp932_decoder decode, char32_t* out);

// The same rules for one field of a report taken on its own (for a record
// that other programs read): no line end passes, and what cannot be shown
// becomes U+FFFD, the character that says so.
int field_code_points(const unsigned char* bytes, int count, cp932_decoder decode, char32_t* out);

// The same rules for a field that stays as its bytes (for a stream that
// takes the exact bytes): each character's bytes when it is shown, one "."
// for a control or what does not decode; no line end passes. out must hold
// count bytes; returns the number written.
int shown_field_bytes(const char* text, int count, cp932_decoder decode, char* out);

// Writes c as UTF-8 (1 to 4 bytes) to out; returns the number written.
int encode_utf8(char32_t c, char* out);

// text (CR LF text, as a screen gets it) as UTF-8 under the rules above,
// each CR LF written as line_end. out must hold 4 * count bytes; returns the
// number written.
int utf8_text(const char* text, int count, cp932_decoder decode, const char* line_end, char* out);

// The same for UTF-8 text; a byte that starts no character is one ".".
int shown_utf8_code_points(const char* text, int count, char32_t* out);

}  // namespace platform
