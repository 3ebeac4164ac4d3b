#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/sink_table.h"
#include "dashboard/dashboard.h"
#include "monitor/messages.h"
#include "monitor/monitor.h"
#include "page/web.h"
#include "output/sinks.h"
#include "platform/platform.h"

namespace {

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
    const app::arguments args = app::read_arguments(argc, utf8_argv);
    switch (args.what) {
        case app::request::help: {
            const std::string usage = app::usage();
            platform::write_output(usage.data(), static_cast<int>(usage.size()));
            return 0;
        }
        case app::request::version:
            monitor::say_out(app::VERSION_LINE);
            return 0;
        case app::request::bad: {
            const std::string complaint = app::bad_argument_line(args);
            platform::write_error(complaint.data(), static_cast<int>(complaint.size()));
            const std::string usage = app::usage();
            platform::write_error(usage.data(), static_cast<int>(usage.size()));
            return 2;
        }
        case app::request::heard: {
            // A dashboard run as a service tells the journal of its brokers.
            if (args.utf8) platform::redirected_output_as_utf8();
            if (!args.web) platform::end_at_once_when_asked();
            dashboard::heard_options options;
            options.sources = args.heard_files;
            options.since_local = args.since_local;
            options.csv = args.csv;
            options.web = args.web;
            options.station = args.station;
            options.cafile = args.mqtt_cafile;
            options.version = MONITOR_VERSION;
            options.watch = args.watch_list;
            const int status = dashboard::show_heard(options);
            if (const int s = platform::ending_signal()) platform::end_as_signal(s);
            return status;
        }
        case app::request::monitor:
            break;
    }
    // Settled before any sink starts: the broker's thread writes its
    // notices to standard error too.
    if (args.utf8) platform::redirected_output_as_utf8();
    // Before the banner, so that a file that cannot be written or a wrong
    // broker stops the program before it asks anything or opens any port.
    // One that cannot start ends the program, the ones started before it
    // settled: a broker already connected gets what it was given and is
    // told the monitor is offline.
    if (!output::start_sinks(args, app::sink_table())) {
        output::settle_sinks();
        return 2;
    }
    if (args.web) {
        if (!page::start_web(args, MONITOR_VERSION)) {
            output::settle_sinks();
            return 2;
        }
        monitor::on_line_open = page::tell_line_opened;
    }
    monitor::given_com = args.com;
    monitor::given_device = args.device;

    const int status = monitor_until_done();
    // Whatever ended it: what the broker has not taken yet gets its time,
    // and the records are told of lines a full disk kept out.
    output::settle_sinks();
    // Asked to end by a signal: it ends the program once all is settled,
    // so that a shell or systemd sees what it always saw.
    if (const int s = platform::ending_signal()) platform::end_as_signal(s);
    return status;
}
