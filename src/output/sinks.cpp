#include "output/sinks.h"

namespace output {

// Each defined in its own file of this folder. One line each, here and in
// the table below.
extern const sink_kind watch_alert;
extern const sink_kind heard_log;
extern const sink_kind json_record;
extern const sink_kind mqtt_broker;
extern const sink_kind web_page;

namespace {

// The order they start in (a file that cannot be written stops the program
// before the broker is called) and see each event in (the bell before the
// files, the files before the network).
const sink_kind* const KINDS[] = {&watch_alert, &heard_log, &json_record, &mqtt_broker, &web_page};
constexpr int KIND_COUNT = sizeof KINDS / sizeof KINDS[0];

int started;

}  // namespace

bool start_sinks(const sink_options& options) {
    for (started = 0; started < KIND_COUNT; ++started)
        if (!KINDS[started]->start(options)) return false;
    return true;
}

void settle_sinks() {
    for (int i = started; i-- > 0;)
        if (KINDS[i]->settle != nullptr) KINDS[i]->settle();
}

void reopen_sinks() {
    for (int i = 0; i < started; ++i)
        if (KINDS[i]->reopen != nullptr) KINDS[i]->reopen();
}

}  // namespace output
