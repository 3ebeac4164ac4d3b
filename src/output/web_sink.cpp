#include "output/web_sink.h"

#include "platform/web_server.h"

namespace output {

void web_sink(event& e, const when& t) { platform::web_post(json_object(e, t)); }

}  // namespace output
