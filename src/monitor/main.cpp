#include <string>
#include <vector>

#include "heard/show_heard_list.h"
#include "heard/watch_sink.h"
#include "monitor/arguments.h"
#include "monitor/broker.h"
#include "monitor/messages.h"
#include "monitor/monitor.h"
#include "monitor/web.h"
#include "output/records.h"
#include "platform/mqtt.h"
#include "platform/platform.h"

namespace {

// The files open before the banner, so that one that cannot be written
// stops the program before it asks anything or opens any port.
bool keep(bool (*open)(const char*, std::string&), const char* path) {
    std::string error_line;
    if (path == nullptr || open(path, error_line)) return true;
    error_line += '\n';
    platform::write_error_utf8(error_line.data(), static_cast<int>(error_line.size()));
    return false;
}

int monitor_until_done() {
    switch (monitor::select_port()) {
        case monitor::input_ended:
            return 0;
        case monitor::line_refused:
            return 1;
        case monitor::port_opened:
        case monitor::port_awaited:
            break;
    }
    return monitor::run_receive_loop() ? 0 : 1;
}

}  // namespace

// Exit status: 0 when the operator ends the program, 1 when the port
// refused the line settings, 2 when the command line or a file it names
// is wrong.
int main(int argc, char** argv) {
    platform::start_up();
    const char* const* utf8_argv = platform::utf8_arguments(&argc, argv);
    const monitor::arguments args = monitor::read_arguments(argc, utf8_argv);
    switch (args.what) {
        case monitor::request::help:
            monitor::say_out(monitor::USAGE);
            return 0;
        case monitor::request::version:
            monitor::say_out(monitor::VERSION_LINE);
            return 0;
        case monitor::request::bad: {
            const std::string complaint = monitor::bad_argument_line(args);
            platform::write_error(complaint.data(), static_cast<int>(complaint.size()));
            monitor::say_err(monitor::USAGE);
            return 2;
        }
        case monitor::request::heard:
            return heard::show_heard_list({args.heard_files, args.since, args.csv});
        case monitor::request::monitor:
            break;
    }
    if (args.watch) {
        std::vector<heard::watch_item> items;
        heard::read_watch_list(args.watch, &items);
        heard::start_watch(items, args.watch_every_minutes * 60 * 1000);
        output::add_sink(heard::watch_sink);  // first: the record sees its mark
    }
    if (!keep(output::keep_log, args.log_path) || !keep(output::keep_json, args.json_path)) return 2;
    if (args.mqtt_url && !monitor::start_broker(args)) return 2;
    if (args.web && !monitor::start_web(args)) return 2;
    if (args.utf8) platform::redirected_output_as_utf8();
    monitor::given_com = args.com;
    monitor::given_device = args.device;

    const int status = monitor_until_done();
    // Whatever ended it: what the broker has not taken yet gets its time,
    // and the records are told of lines a full disk kept out.
    platform::mqtt_finish(platform::MQTT_DRAIN_MS);
    output::settle_records();
    monitor::finish_web();
    return status;
}
