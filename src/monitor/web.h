// --web: the last-heard page, served beside the receive loop. Its address
// is checked and its port taken before anything is asked, as the broker's
// options are.
#pragma once

#include "monitor/arguments.h"

namespace monitor {

// false, with one line on standard error, when the address is bad, none
// of this machine's, or its port is in use. Otherwise one line on standard
// error says where the page is.
bool start_web(const arguments& args);

}  // namespace monitor
