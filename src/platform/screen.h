// What each operating system gives the shared text streams (streams.cpp):
// where standard output and error go, written either as the exact bytes or,
// on a screen, as characters.
#pragma once

namespace platform {

inline constexpr int OUTPUT_STREAM = 1;
inline constexpr int ERROR_STREAM = 2;

// True when the stream is a screen (a Windows console, a terminal), where
// text is shown as characters rather than kept as bytes.
bool is_screen(int stream);
void write_bytes(int stream, const char* bytes, int count);
// Only for a screen: the characters, each shown as itself.
void write_characters(int stream, const char32_t* points, int count);

// How a line of text ends in this system's own files and journals.
extern const char NATIVE_LINE_END[];
// What leads a UTF-8 file for this system's own programs to read it as
// UTF-8: empty, or the byte order mark.
extern const char UTF8_FILE_MARK[];

}  // namespace platform
