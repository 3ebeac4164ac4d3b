// The files the command line asks the monitor to keep: the heard log (the
// lines as standard output gets them, behind the local time) and the JSON
// record (one object per event, for other programs).
#pragma once

#include <string>

namespace output {

// Each opens its file and adds its sink (the sink table starts them with
// the command line's paths); false, with the line to tell the
// operator, when the file cannot be opened.
bool keep_log(const char* path, std::string* error_line);
bool keep_json(const char* path, std::string* error_line);

}  // namespace output
