// The last-heard page's sink: every event, as the JSON record has it, to
// the page's server. It only hands the object over; the server's own
// thread does the rest.
#pragma once

#include "output/output.h"

namespace output {

void web_sink(event& e, const when& t);

}  // namespace output
