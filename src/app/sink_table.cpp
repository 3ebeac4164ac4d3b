/*
 * Holds the sink kinds in one fixed array, which sink_table hands out as a span in this order.
 */
#include "app/sink_table.h"

#include "page/heard_snapshot.h"
#include "page/web_sink.h"

namespace app {

namespace {

const output::sink_kind* const KINDS[] = {
    &output::watch_alert, &output::heard_log, &output::json_record, &output::mqtt_broker, &page::heard_snapshot, &page::web_page,
};

}  // namespace

std::span<const output::sink_kind* const> sink_table() { return KINDS; }

}  // namespace app
