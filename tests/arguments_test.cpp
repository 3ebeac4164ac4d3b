#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/arguments.h"

namespace {

using app::request;

struct row {
    std::vector<const char*> args;  // after the program's name
    request what;
    const char* log_path;
    int com = 0;
    const char* device = nullptr;
};

const row ROWS[] = {
    {{}, request::monitor, nullptr},
    {{"--log", "heard.log"}, request::monitor, "heard.log"},
    {{"-l", "C:\\log\\heard.log"}, request::monitor, "C:\\log\\heard.log"},
    {{"--log=heard.log"}, request::monitor, "heard.log"},
    {{"--log=--odd"}, request::monitor, "--odd"},
    {{"--help"}, request::help, nullptr},
    {{"-h"}, request::help, nullptr},
    {{"--log", "x", "--help"}, request::help, nullptr},
    {{"--version"}, request::version, nullptr},
    {{"--help", "--version"}, request::help, nullptr},
    // Wrong in any way: usage and status 2, whatever else was asked.
    {{"--log"}, request::bad, nullptr},
    {{"-l"}, request::bad, nullptr},
    {{"--log="}, request::bad, nullptr},
    {{"--log", ""}, request::bad, nullptr},
    {{"--log", "--help"}, request::bad, nullptr},
    {{"--log", "a", "--log", "b"}, request::bad, nullptr},
    {{"--log=a", "-l", "a"}, request::bad, nullptr},
    {{"heard.log"}, request::bad, nullptr},
    {{"--logfile", "x"}, request::bad, nullptr},
    {{"-lheard.log"}, request::bad, nullptr},
    {{"--bogus", "--help"}, request::bad, nullptr},
    {{"--version", "-x"}, request::bad, nullptr},
    {{"/?"}, request::bad, nullptr},
    // The port named: a COM number as the prompt opens them, or a device.
    {{"--com", "3"}, request::monitor, nullptr, 3},
    {{"--com=12", "-l", "h"}, request::monitor, "h", 12},
    {{"--com", "99999999"}, request::monitor, nullptr, 99999999},
    {{"--device", "/dev/serial/by-id/usb-x-if00"}, request::monitor, nullptr, 0, "/dev/serial/by-id/usb-x-if00"},
    {{"--device=\\\\.\\COM12"}, request::monitor, nullptr, 0, "\\\\.\\COM12"},
    {{"--com", "3", "--help"}, request::help, nullptr},
    {{"--com"}, request::bad, nullptr},
    {{"--com="}, request::bad, nullptr},
    {{"--com", "0"}, request::bad, nullptr},
    {{"--com", "-3"}, request::bad, nullptr},
    {{"--com", "+3"}, request::bad, nullptr},
    {{"--com", "3x"}, request::bad, nullptr},
    {{"--com", " 3"}, request::bad, nullptr},
    {{"--com", "100000000"}, request::bad, nullptr},
    {{"--com", "99999999999999999999"}, request::bad, nullptr},
    {{"--com", "COM3"}, request::bad, nullptr},
    {{"--com", "3", "--com", "3"}, request::bad, nullptr},
    {{"--com", "3", "--device", "/dev/ttyUSB0"}, request::bad, nullptr},
    {{"--device=/dev/ttyUSB0", "--device", "/dev/ttyUSB1"}, request::bad, nullptr},
    {{"--device"}, request::bad, nullptr},
    {{"--device", "--com", "3"}, request::bad, nullptr},
    {{"--devices", "/dev/ttyUSB0"}, request::bad, nullptr},
    {{"--com3"}, request::bad, nullptr},
    {{"--heard", "night.jsonl", "--device", "/dev/ttyUSB0"}, request::bad, nullptr},  // the list opens no port
};

// args come after the program's name.
app::arguments read(const std::vector<const char*>& args) {
    std::vector<const char*> argv = {"ic9100-monitor"};
    argv.insert(argv.end(), args.begin(), args.end());
    return app::read_arguments(static_cast<int>(argv.size()), argv.data());
}

std::string shown(const std::vector<const char*>& args) {
    std::string text = "arguments";
    for (const char* a : args) text += std::string(" [") + a + "]";
    return text;
}

TEST(Arguments, Table) {
    for (const row& r : ROWS) {
        SCOPED_TRACE(shown(r.args));
        const app::arguments got = read(r.args);
        EXPECT_EQ(got.what, r.what);
        EXPECT_STREQ(got.log_path, r.log_path);
        EXPECT_EQ(got.com, r.com);
        EXPECT_STREQ(got.device, r.device);
    }
}

struct broker_row {
    std::vector<const char*> args;
    request what;
    const char *url, *cafile, *station;
};

const broker_row BROKER_ROWS[] = {
    {{"--mqtt", "mqtt://b"}, request::monitor, "mqtt://b", nullptr, nullptr},
    {{"--mqtt=mqtts://b", "--mqtt-cafile", "ca.pem", "--station=shack"}, request::monitor, "mqtts://b", "ca.pem",
     "shack"},
    {{"--station", "s", "--mqtt-cafile=c", "--log", "x", "--mqtt", "u"}, request::monitor, "u", "c", "s"},
    // The URL is read later, with a reason of its own; here only its presence.
    {{"--mqtt", "nonsense"}, request::monitor, "nonsense", nullptr, nullptr},
    {{"--mqtt"}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtt="}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtt", "--station", "s"}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtt", "a", "--mqtt", "b"}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtt", "a", "--station", "s", "--station=t"}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtt", "a", "--mqtt-cafile"}, request::bad, nullptr, nullptr, nullptr},
    // Either alone would be a broker option that silently does nothing.
    {{"--station", "s"}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtt-cafile", "c"}, request::bad, nullptr, nullptr, nullptr},
    {{"--mqtts", "u"}, request::bad, nullptr, nullptr, nullptr},
};

// The page's address is read when the page starts, with a reason of its
// own; here only its presence, and the station it may name.
TEST(Arguments, WebOption) {
    const struct {
        std::vector<const char*> args;
        request what;
        const char *web, *station;
    } rows[] = {
        {{"--web", "8080"}, request::monitor, "8080", nullptr},
        {{"--web=0.0.0.0:80", "--station", "shack"}, request::monitor, "0.0.0.0:80", "shack"},
        {{"--web", "nonsense"}, request::monitor, "nonsense", nullptr},
        {{"--web="}, request::bad, nullptr, nullptr},
        {{"--web", "--log", "x"}, request::bad, nullptr, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(shown(r.args));
        const app::arguments got = read(r.args);
        EXPECT_EQ(got.what, r.what);
        EXPECT_STREQ(got.web, r.web);
        EXPECT_STREQ(got.station, r.station);
    }
}

TEST(Arguments, BrokerOptions) {
    for (const broker_row& r : BROKER_ROWS) {
        SCOPED_TRACE(shown(r.args));
        const app::arguments got = read(r.args);
        EXPECT_EQ(got.what, r.what);
        EXPECT_STREQ(got.mqtt_url, r.url);
        EXPECT_STREQ(got.mqtt_cafile, r.cafile);
        EXPECT_STREQ(got.station, r.station);
    }
}

// A bad line names what was wrong, and the first argument to blame, so
// that the operator knows which of several to mend; the rest may only
// follow from that one.
TEST(Arguments, ABadLineNamesWhatWasWrong) {
    const struct {
        std::vector<const char*> args;
        const char* line;
    } rows[] = {
        {{"--lgo", "heard.log"}, "unknown option \"--lgo\""},
        {{"-lheard.log"}, "unknown option \"-lheard.log\""},
        {{"/?"}, "unexpected argument \"/?\""},
        // An empty argument (a shell variable that was not set) is no option
        // that takes the next one as its value.
        {{"", "3"}, "unexpected argument \"\""},
        {{"--help", "x"}, "unexpected argument \"x\""},
        // A broker's URL without its option: its password is not shown.
        {{"mqtt://shack:S3cretPw@broker"}, "unexpected argument \"mqtt://shack:***@broker\""},
        {{"--mqt=mqtts://shack:S3cretPw@broker"}, "unknown option \"--mqt=mqtts://shack:***@broker\""},
        {{"--log"}, "no FILE with \"--log\""},
        {{"-l", "--help"}, "no FILE with \"-l\""},
        {{"--log="}, "no FILE with \"--log=\""},
        {{"--json", "-"}, "no FILE with \"--json\""},
        {{"--log", "a", "-l", "b"}, "given twice: \"-l\""},
        {{"-j", "a", "--log", "b", "--json=c"}, "given twice: \"--json=c\""},
        {{"--log=a", "--bogus", "--log"}, "unknown option \"--bogus\""},
        {{"--mqtt", "--station", "s"}, "no URL with \"--mqtt\""},
        {{"--station", "s"}, "no --mqtt or --web for \"--station\""},
        {{"--web"}, "no [ADDR:]PORT with \"--web\""},
        {{"--web", "80", "--web=81"}, "given twice: \"--web=81\""},
        {{"--heard", "a", "--web", "8080", "--csv"}, "--csv and --since go with --heard without --web"},
        {{"--heard", "a", "--web", "8080", "--since", "2026-12-12"}, "--csv and --since go with --heard without --web"},
        {{"--heard", "a", "--mqtt-cafile", "ca.pem"}, "no --mqtt for \"--mqtt-cafile\""},
        {{"--heard", "a", "--station", "s"}, "no --mqtt or --web for \"--station\""},
        {{"--com", "COM3"}, "not a COM number from 1 to 99999999: \"COM3\""},
        {{"--com", "3", "--device", "/dev/ttyUSB0"}, "a second port in \"--device\""},
        {{"--watch", "A", "--watch-every", "1.5"}, "not whole minutes from 0 to 10080: \"1.5\""},
        {{"--watch", "A", "--watch-every", "10081"}, "not whole minutes from 0 to 10080: \"10081\""},
        {{"--watch", "N1 DEMO"}, "not a list of call signs: \"N1 DEMO\""},
        {{"--heard"}, "no FILE with \"--heard\""},
        {{"--heard", "a", "--since", "yesterday"}, "not a time as YYYY-MM-DD[ HH:MM]: \"yesterday\""},
        {{"--heard", "a", "--since", "2026-02-31"}, "no such day: \"2026-02-31\""},
        {{"--heard", "a", "--since", "2026-12-12 24:00"}, "no such time of day: \"2026-12-12 24:00\""},
        // Options that do not go together: no one argument to blame.
        {{"--heard", "a", "--log", "x"}, "--heard takes none of --log, --json, --mqtt"},
        {{"--heard", "a", "--watch", "JA1*"}, "--heard takes --watch only with --web (the page marks the stations)"},
        {{"--heard", "a", "--web", "8080", "--watch", "A", "--watch-every", "5"},
         "--watch-every goes with a monitor's --watch only"},
        {{"--csv"}, "--csv and --since go with --heard only"},
        {{"--heard", "a", "--com", "3"}, "--heard takes neither --com nor --device"},
        {{"--watch-every", "5"}, "--watch-every goes with --watch only"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(shown(r.args));
        const app::arguments got = read(r.args);
        ASSERT_EQ(got.what, request::bad);
        EXPECT_EQ(app::bad_argument_line(got), std::string("ic9100-monitor: ") + r.line + "\n");
    }
    EXPECT_EQ(app::bad_argument_line(app::arguments{}), "ic9100-monitor: bad command line\n");
}

TEST(Arguments, VersionIsTheBannersOwn) {
    const std::string banner = monitor::BANNER;
    const std::string version = app::VERSION_LINE;
    const std::string number = version.substr(version.rfind(' ') + 1, version.size() - version.rfind(' ') - 2);
    EXPECT_EQ(banner, "IC-9100 command monitor version " + number + "\n\n");
    EXPECT_EQ(version, "ic9100-monitor " + number + "\n");
}

struct heard_row {
    std::vector<const char*> args;
    request what;
    std::vector<std::string> files;
    bool csv;
    const char* since;
    const char* watch;
    long long every;
};

const heard_row HEARD_ROWS[] = {
    {{"--heard", "a.jsonl"}, request::heard, {"a.jsonl"}, false, nullptr, nullptr, 10},
    {{"--heard", "a.jsonl", "b.jsonl", "--csv"}, request::heard, {"a.jsonl", "b.jsonl"}, true, nullptr, nullptr, 10},
    {{"--csv", "--since", "2026-12-12 21:00", "--heard", "a"}, request::heard, {"a"}, true, "2026-12-12 21:00:00",
     nullptr, 10},
    {{"--heard", "a", "--since=2026-12-12"}, request::heard, {"a"}, false, "2026-12-12 00:00:00", nullptr, 10},
    // A broker among the sources, its CA given; a dashboard of them.
    {{"--heard", "mqtts://u@broker/club", "a", "--mqtt-cafile", "ca.pem", "--csv"}, request::heard,
     {"mqtts://u@broker/club", "a"}, true, nullptr, nullptr, 10},
    {{"--heard", "a", "mqtt://broker", "--web", "8080", "--station", "club"}, request::heard, {"a", "mqtt://broker"},
     false, nullptr, nullptr, 10},
    // A dashboard as a service: its notices as the journal's text.
    {{"--utf8", "--heard", "mqtt://broker", "--web", "8080"}, request::heard, {"mqtt://broker"}, false, nullptr,
     nullptr, 10},
    // Its page marks the stations watched.
    {{"--heard", "a", "--web", "8080", "--watch", "JA1*"}, request::heard, {"a"}, false, nullptr, "JA1*", 10},
    {{"--watch", "JA1*,N1DEMO"}, request::monitor, {}, false, nullptr, "JA1*,N1DEMO", 10},
    {{"--watch=*", "--watch-every", "0", "-l", "x"}, request::monitor, {}, false, nullptr, "*", 0},
    {{"--watch", "N1DEMO", "--watch-every=90"}, request::monitor, {}, false, nullptr, "N1DEMO", 90},
    {{"--watch", "A", "--watch-every", "10080"}, request::monitor, {}, false, nullptr, "A", 10080},  // a week
    {{"--heard", "a", "--help"}, request::help, {}, false, nullptr, nullptr, 10},
    // Wrong: usage and status 2.
    {{"--heard"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "--csv"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--heard", "b"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--log", "x"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--watch", "N1DEMO"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--json", "x"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "-"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--csv", "--csv"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--since", "yesterday"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--heard", "a", "--since"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--csv"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--since", "2026-12-12"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "JA*1"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "N1DEMO,"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "N1 DEMO"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "A", "--watch", "B"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch-every", "5"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "A", "--watch-every", "-1"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "A", "--watch-every", "10081"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "A", "--watch-every", "1.5"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "A", "--watch-every", "99999999999999999999"}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watch", "A", "--watch-every="}, request::bad, {}, false, nullptr, nullptr, 10},
    {{"--watchlist", "A"}, request::bad, {}, false, nullptr, nullptr, 10},
};

TEST(Arguments, HeardAndWatchOptions) {
    for (const heard_row& r : HEARD_ROWS) {
        SCOPED_TRACE(shown(r.args));
        const app::arguments got = read(r.args);
        ASSERT_EQ(got.what, r.what);
        if (r.what != request::heard && r.what != request::monitor) continue;
        EXPECT_EQ(std::vector<std::string>(got.heard_files.begin(), got.heard_files.end()), r.files);
        EXPECT_EQ(got.csv, r.csv);
        EXPECT_STREQ(got.since_local, r.since ? r.since : "");
        EXPECT_STREQ(got.watch, r.watch);
        EXPECT_EQ(got.watch_list.empty(), r.watch == nullptr);
        EXPECT_EQ(got.watch_every_minutes, r.every);
    }
}

}  // namespace
