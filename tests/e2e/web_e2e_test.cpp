// --web on the real monitor, at the HTTP level: a plain socket client that
// sends exactly the bytes a test wants (a browser or curl would mend a bad
// request), reports from radio-sim, the limits and the live stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "web_client.h"

namespace {


using namespace e2e;
using e2e::monitor;
using json = nlohmann::json;
using clock_type = std::chrono::steady_clock;

json api(int port, const std::string& path) {
    const std::string body = body_of(get(port, path));
    EXPECT_TRUE(json::accept(body)) << path << ": " << body;
    return json::accept(body) ? json::parse(body) : json();
}

std::string source_file(const std::string& name) {
    std::ifstream in(std::string(IC9100_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The page's fields and message, each as hostile as the radio lets it be:
// eight bytes a field, twenty the message.
const char HOSTILE_SCENARIO[] =
    "await 2\n"
    "callsign 01 \"<script>\" \"{{1}\" \"<img src\" \"javascri\" \"\\\"><svg \"\n"
    "message \"<img src=x onerror=a\"\n"
    "pause 50\n"
    "callsign 02 \"N1DEMO\" \"9100\" \"REF001CL\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"\\\"><svg onload=alert\"\n"
    "pause 50\n"
    "callsign 00 \"JA1YAA\" \"\\xBA\\xDD\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
    "message \"javascript:{{7*7}}\\xBA\\xDD\"\n";

class Web : public RadioAndMonitor {
  protected:
    void SetUp() override {
        port = free_port();
        record = prefix() + "/web-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
        std::filesystem::remove(record);
    }
    void TearDown() override {
        for (int fd : clients) close(fd);
        RadioAndMonitor::TearDown();
        std::filesystem::remove(record);
    }
    // The monitor with its page (and any other options), once the page is up.
    void start_page(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--web", std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        start_answered(args);
        ASSERT_TRUE(wait_for(mon, mon.err_path, "the last-heard page is at http://127.0.0.1:" + std::to_string(port) + "/"))
            << file_text(mon.err_path);
    }
    // A live client, its answer's header read; from one of this machine's
    // loopback addresses (127.0.0.2 and on, by the number given): the page
    // takes only a few connections from one address.
    int live_client(int receive_buffer = 0, int address = 0) {
        const int fd = address == 0 ? connect_to(port, receive_buffer)
                                    : connect_from("127.0.0." + std::to_string(address + 1), port, receive_buffer);
        if (fd < 0) return fd;
        clients.push_back(fd);
        send_all(fd, "GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        return fd;
    }
    void history_from(const std::string& path, long long hole_bytes);
    int port = 0;
    std::string record;
    std::vector<int> clients;
};

TEST_F(Web, TheFilesAndTheApiWithTheirHeadersGetAndHeadOnly) {
    start_radio_with({}, "await 2\n");
    // The station's name as the service's unit gives it, one per radio.
    setenv("IC9100_STATION", "shack-dev-ttyUSB0", 1);
    start_page();
    unsetenv("IC9100_STATION");
    ASSERT_TRUE(wait_for(mon, mon.out_path, "ready"));
    const struct {
        const char* path;
        const char* type;
        std::string body;  // empty: not compared
    } routes[] = {
        {"/", "text/html; charset=utf-8", source_file("web/index.html")},
        {"/app.js", "text/javascript; charset=utf-8", source_file("web/app.js")},
        {"/style.css", "text/css; charset=utf-8", source_file("web/style.css")},
        {"/api/status", "application/json; charset=utf-8", ""},
        {"/api/heard", "application/json; charset=utf-8", "{\"stations\":[],\"change\":N}"},
        {"/api/recent", "application/json; charset=utf-8", "{\"events\":[],\"transmissions\":[],\"change\":N}"},
        {"/api/activity", "application/json; charset=utf-8", ""},
        {"/api/heard.csv", "text/csv; charset=utf-8",
         "call,suffix,times,first,last,ur,ur_kind,rpt1,message,rpt2,mark,today,watched\r\n"},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.path);
        const std::string a = get(port, r.path);
        EXPECT_EQ(status_of(a), 200) << a;
        EXPECT_EQ(header(a, "Content-Type"), r.type);
        if (!r.body.empty()) {
            // N: the count of inputs the page has taken, whatever it is.
            std::string body = body_of(a);
            const std::size_t change = body.find("\"change\":");
            if (change != std::string::npos && std::string_view(r.path).starts_with("/api/")) body.replace(change + 9, body.find('}', change) - change - 9, "N");
            EXPECT_EQ(body, r.body);
        }
        const std::string h = get(port, r.path, "HEAD");
        EXPECT_EQ(status_of(h), 200);
        EXPECT_EQ(body_of(h), "");
        EXPECT_EQ(header(h, "Content-Length"), std::to_string(body_of(a).size()));
    }
    EXPECT_EQ(header(get(port, "/api/heard.csv"), "Content-Disposition"), "attachment; filename=\"heard.csv\"");
    // The page's files, compressed for a browser that takes gzip, are the
    // same bytes once gunzip has them; asked again with the validator, 304.
    for (const char* file : {"index.html", "app.js", "style.css"}) {
        SCOPED_TRACE(file);
        const std::string a = round_trip(port, std::string("GET /") + file +
                                                   " HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip, br\r\n"
                                                   "Connection: close\r\n\r\n");
        ASSERT_EQ(header(a, "Content-Encoding"), "gzip");
        const std::string packed = std::filesystem::temp_directory_path() / ("page-" + std::to_string(getpid()) + ".gz");
        { std::ofstream(packed, std::ios::binary) << body_of(a); }
        std::string unpacked;
        FILE* gunzip = popen(("gzip -dc " + packed).c_str(), "r");
        ASSERT_NE(gunzip, nullptr);
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, gunzip)) > 0;) unpacked.append(buffer, n);
        EXPECT_EQ(pclose(gunzip), 0);
        std::filesystem::remove(packed);
        EXPECT_EQ(unpacked, source_file(std::string("web/") + file));
        EXPECT_LT(body_of(a).size(), unpacked.size());
        const std::string again = round_trip(port, std::string("GET /") + file +
                                                       " HTTP/1.1\r\nHost: localhost\r\nAccept-Encoding: gzip\r\n"
                                                       "If-None-Match: " + header(a, "ETag") + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(status_of(again), 304);
    }
    // Every answer, errors too, carries the same protections and no cookie.
    for (const std::string& a : {get(port, "/"), get(port, "/api/status?x=1"), get(port, "/nothing"),
                                 get(port, "/api/nothing"), get(port, "/", "POST"), get(port, "/", "GET", "evil.example")}) {
        SCOPED_TRACE(a.substr(0, a.find('\r')));
        EXPECT_EQ(header(a, "Content-Security-Policy"),
                  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
                  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'");
        EXPECT_EQ(header(a, "X-Content-Type-Options"), "nosniff");
        // The page's own files are kept and asked for again; nothing else is kept.
        EXPECT_EQ(header(a, "Cache-Control"), a.starts_with("HTTP/1.1 200") && a.find("text/html") != std::string::npos
                                                  ? "no-cache"
                                                  : "no-store");
        EXPECT_EQ(header(a, "Referrer-Policy"), "no-referrer");
        EXPECT_EQ(header(a, "Set-Cookie"), "");
    }
    EXPECT_EQ(status_of(get(port, "/api/status?x=1")), 200);
    EXPECT_EQ(status_of(get(port, "/nothing")), 404);
    EXPECT_EQ(status_of(get(port, "/index.html/..")), 404);
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "CONNECT", "BREW"}) {
        SCOPED_TRACE(method);
        const std::string a = get(port, "/", method);
        EXPECT_EQ(status_of(a), 405);
        EXPECT_EQ(header(a, "Allow"), "GET, HEAD");
    }
    const json status = api(port, "/api/status");
    EXPECT_EQ(status["line"]["state"], "ready");
    EXPECT_EQ(status["version"], "0.99");
    EXPECT_EQ(status["station"], "shack-dev-ttyUSB0");
    finish();
}

// Served on every address, the page tells a LAN host no more than it
// needs: no host name (no --station), no broker address, no watch list,
// and the server says no version.
TEST_F(Web, OnTheLanTheStatusSaysNoMoreThanThePageNeeds) {
    start_radio_with({}, "await 2\n");
    const std::string p = std::to_string(port);
    start_answered({"--web", "0.0.0.0:" + p, "--watch", "JA1*", "--mqtt", "mqtt://127.0.0.1:1/shack"});
    ASSERT_TRUE(wait_for(mon, mon.err_path, "the last-heard page is at http://0.0.0.0:" + p + "/"))
        << file_text(mon.err_path);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "ready"));
    const std::string a = get(port, "/api/status");
    EXPECT_EQ(header(a, "Server"), "ic9100-monitor");
    const json status = json::parse(body_of(a));
    EXPECT_EQ(status["station"], "");
    EXPECT_EQ(status["watch"], json::array());
    EXPECT_TRUE(status["broker"]["url"].is_null()) << status;
    EXPECT_EQ(body_of(a).find("127.0.0.1:1"), std::string::npos);
    finish();
}

// A serial adapter's by-id name carries its serial number: the LAN gets
// the port's own name, however the path is spelled; this machine's own
// page keeps the path as given.
TEST_F(Web, OnTheLanNoAdaptersSerialNumberHoweverItsPathIsSpelled) {
    if (under_wine()) GTEST_SKIP() << "a Linux device path";
    start_radio_with({}, "await 2\ncallsign 01 \"JA1ABC\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n");
    const std::string link = prefix() + "/dosdevices/com" + std::to_string(sim.com);
    const std::filesystem::path pts = std::filesystem::read_symlink(link);
    const std::string by_id = prefix() + "/web-serial-" + std::to_string(getpid()) + "/by-id";
    std::filesystem::create_directories(by_id);
    const std::string adapter = by_id + "/usb-FTDI_FT232R_USB_UART_A12SN345-if00-port0";
    std::filesystem::remove(adapter);
    std::filesystem::create_symlink(pts, adapter);
    // The same file by another spelling: a doubled slash and a "." in it.
    std::string odd = adapter;
    odd.insert(odd.find("/by-id"), "/.");
    odd.insert(odd.find("/by-id"), "/");
    const std::string p = std::to_string(port);
    mon = start_monitor(output_to::file, "", {"--device", odd, "--web", "0.0.0.0:" + p, "--json", record});
    ASSERT_TRUE(wait_for(mon, mon.err_path, "the last-heard page is at http://0.0.0.0:" + p + "/"))
        << file_text(mon.err_path);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "JA1ABC")) << file_text(mon.out_path);
    // The record keeps the path as given; the LAN gets the port's name.
    EXPECT_NE(file_text(record).find("A12SN345"), std::string::npos);
    const int live = live_client();
    std::string stream;
    ASSERT_TRUE(read_until(live, stream, "retry: 1000\n\n"));
    const std::string status = body_of(get(port, "/api/status"));
    const std::string recent = body_of(get(port, "/api/recent?frames=1"));
    for (const std::string& told : {status, recent}) {
        EXPECT_EQ(told.find("A12SN345"), std::string::npos) << told;
        EXPECT_EQ(told.find("by-id"), std::string::npos) << told;
    }
    EXPECT_EQ(json::parse(status)["line"]["port"], pts.filename().string()) << status;
    finish();
    std::filesystem::remove_all(prefix() + "/web-serial-" + std::to_string(getpid()));
}

// Request line and headers at most 8 KiB, no body, and a Host that is no
// other site's name.
TEST_F(Web, LimitsAndTheHostCheck) {
    start_radio_with({}, "await 2\n");
    start_page();
    const std::string p = std::to_string(port);
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(7900, 'a') + "\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n", 431},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 431},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 413},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 200},
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: localhost:" + p + "\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: LOCALHOST\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: 192.168.1.20:" + p + "\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: [::1]:" + p + "\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nHost: evil.example:" + p + "\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: localhost.\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + p + "@evil.example\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: evil.example@127.0.0.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1/evil\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1 evil.example\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: [::1]evil\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: 0x7f000001\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\nHost: 2130706433:" + p + "\r\n\r\n", 421},
        {"GET / HTTP/1.0\r\n\r\n", 421},
        {"GET / HTTP/1.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 80));
        // The request's own Connection: close would not be read by a refusal.
        std::string raw = c.request;
        raw.insert(raw.find("\r\n") + 2, "Connection: close\r\n");
        EXPECT_EQ(status_of(round_trip(port, raw)), c.status);
    }
    // A client that sends nothing holds no slot for long, and the page
    // still answers meanwhile.
    const int silent = connect_to(port);
    clients.push_back(silent);
    EXPECT_EQ(status_of(get(port, "/")), 200);
    std::string got;
    EXPECT_TRUE(read_until(silent, got, "", 30));
    finish();
}

// Reports from radio-sim, the hostile ones among them: each reaches the
// API and the live stream as the JSON record has it, strings as strings.
TEST_F(Web, ReportsReachTheApiAndTheLiveStreamAsTheRecordHasThem) {
    start_radio_with({}, "await 2\npause 1000\n" + std::string(HOSTILE_SCENARIO + 8));
    start_page({"--json", path_for_monitor(record), "--watch", "JA1*"});
    const int live = live_client();
    std::string stream;
    ASSERT_TRUE(read_until(live, stream, "retry: 1000\n\n"));
    EXPECT_EQ(status_of(stream), 200);
    EXPECT_EQ(header(stream, "Content-Type"), "text/event-stream");
    // Asked for before the reports come (the radio pauses a second): the
    // CSV asked for after them (below) is made again, not this one kept.
    EXPECT_EQ(status_of(get(port, "/api/heard.csv")), 200);
    ASSERT_TRUE(wait_for(mon, mon.out_path, "Msg:javascript")) << file_text(mon.out_path);
    ASSERT_TRUE(read_until(live, stream, "javascript:{{7*7}}")) << stream;

    // The record's lines, the stream's records and the recent events are
    // the same objects.
    std::vector<std::string> lines;
    std::istringstream in(file_text(record));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> streamed, recent;
    for (std::size_t at = 0; (at = stream.find("event: record\ndata: ", at)) != std::string::npos;) {
        at += 20;
        streamed.push_back(stream.substr(at, stream.find('\n', at) - at));
    }
    // The stream holds what happened since the client came: the record's
    // last lines, the six reports among them.
    ASSERT_GE(streamed.size(), 6u);
    ASSERT_LE(streamed.size(), lines.size());
    EXPECT_EQ(streamed, std::vector<std::string>(lines.end() - static_cast<long>(streamed.size()), lines.end()));
    for (const std::string& line : lines)
        if (line.find("\"event\":\"callsign\"") != std::string::npos ||
            line.find("\"event\":\"message\"") != std::string::npos)
            recent.push_back(line);
    // Asked with their frames, exactly the record's; else without them.
    const json events = api(port, "/api/recent?frames=1")["events"];
    ASSERT_EQ(events.size(), recent.size());
    for (std::size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(events[i], json::parse(recent[i]));
    const json plain = api(port, "/api/recent");
    ASSERT_EQ(plain["events"].size(), recent.size());
    for (std::size_t i = 0; i < recent.size(); ++i) {
        json without = json::parse(recent[i]);
        without.erase("frame");
        EXPECT_EQ(plain["events"][i], without);
    }
    EXPECT_EQ(plain.dump().find("\"frame\""), std::string::npos);

    const json heard = api(port, "/api/heard")["stations"];
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0]["call"], "JA1YAA");
    EXPECT_EQ(heard[0]["suffix"], "\xEF\xBD\xBA\xEF\xBE\x9D");  // half-width katakana, as UTF-8
    EXPECT_EQ(heard[0]["message"], "javascript:{{7*7}}\xEF\xBD\xBA\xEF\xBE\x9D");
    EXPECT_EQ(heard[0]["watched"], true);
    EXPECT_TRUE(heard[0]["mark"].is_null());
    EXPECT_EQ(heard[1]["call"], "N1DEMO");
    EXPECT_EQ(heard[1]["ur_kind"], "link");
    EXPECT_EQ(heard[1]["mark"], "UR?");
    EXPECT_EQ(heard[1]["message"], "\"><svg onload=alert");
    EXPECT_EQ(heard[2]["call"], "<script>");
    EXPECT_EQ(heard[2]["suffix"], "{{1}");
    EXPECT_EQ(heard[2]["ur"], "<img src");
    EXPECT_EQ(heard[2]["rpt1"], "javascri");
    EXPECT_EQ(heard[2]["rpt2"], "\"><svg");
    EXPECT_EQ(heard[2]["message"], "<img src=x onerror=a");
    EXPECT_EQ(heard[2]["mark"], "RPT?");
    for (const json& row : heard) {
        EXPECT_EQ(row["times"], 1);
        EXPECT_EQ(row["today"], 1);
    }
    // A page at a time, the next from where the last ended.
    const json first = api(port, "/api/heard?limit=2");
    ASSERT_EQ(first["stations"].size(), 2u);
    std::string after;
    for (const unsigned char c : first["next"].get<std::string>()) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        after += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    const json rest = api(port, "/api/heard?after=" + after + "&limit=5");
    EXPECT_EQ(rest["stations"], json::array({heard[2]}));
    EXPECT_FALSE(rest.contains("next"));
    // The CSV is --heard --csv's, of the same list.
    const std::string csv = body_of(get(port, "/api/heard.csv"));
    EXPECT_NE(csv.find("<script>,{{1},1,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nJA1YAA,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"\"\"><svg onload=alert\",N0RPT  G,UR?,"), std::string::npos) << csv;

    const json activity = api(port, "/api/activity");
    EXPECT_EQ(activity["counts"].back().get<int>() + activity["counts"][142].get<int>(), 3);
    EXPECT_EQ(activity["busiest"].size(), 3u);
    const json status = api(port, "/api/status");
    EXPECT_EQ(status["last_report"], heard[0]["time"]);
    EXPECT_EQ(status["watch"], json::array({"JA1*"}));
    // The line's state goes to every stream client as a status event, not
    // only as the record's event that a page would have to map itself.
    stop_radio(sim);
    EXPECT_TRUE(read_until(live, stream, "\"line\":{\"state\":\"lost\"")) << stream;
    finish();
}

// The page starts from the record's last day: a restart does not empty it.
// The page's history from a record: its last day, whatever the record's
// name or size. The record is written in the monitor's own form, with an
// old call before the day; hole_bytes more (a sparse file) before the day
// put the day past the 2 GiB a 32-bit offset reaches.
void Web::history_from(const std::string& path, long long hole_bytes) {
    const auto stamp = [](int hours_ago) {
        const time_t at = time(nullptr) - hours_ago * 3600;
        tm local{};
        localtime_r(&at, &local);
        char text[64];
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000", &local);
        char offset[8];
        strftime(offset, sizeof offset, "%z", &local);
        return std::string(text) + offset[0] + offset[1] + offset[2] + ":" + (offset + 3);
    };
    // A day and an hour ago is past the day the page starts from.
    const std::string old = "{\"time\":\"" + stamp(50) + "\",\"event\":\"callsign\",\"my\":\"OLD\"}\n" +
                            "{\"time\":\"" + stamp(25) + "\",\"event\":\"callsign\",\"my\":\"DAYOLD\"}\n";
    const std::string day = "{\"time\":\"" + stamp(2) + "\",\"event\":\"callsign\",\"my\":\"N1DEMO\",\"suffix\":\"\"}\n" +
                            "{\"time\":\"" + stamp(2) + "\",\"event\":\"message\",\"text\":\"from the record\"}\n" +
                            "{\"time\":\"" + stamp(2) + "\",\"event\":\"ready\"}\n";
    {
        std::ofstream out(path, std::ios::binary);
        out << old;
        if (hole_bytes > 0) {
            // The old calls of the months stand where the monitor looks
            // for the day's start, halving the record: every look finds an
            // old call, and the day is found at the end without reading
            // the gigabytes before it.
            const long long size = static_cast<long long>(old.size()) + hole_bytes + 1 + static_cast<long long>(day.size());
            for (long long low = 0, mid; size - low > 1 << 20; low = mid) {
                mid = low + (size - low) / 2;
                out.seekp(mid);
                out << "\n" << old;
            }
            out.seekp(static_cast<long long>(old.size()) + hole_bytes);
            out << "\n";
        }
        out << day;
    }
    start_radio_with({}, "await 2\n");
    start_page({"--json", path_for_monitor(path)});
    ASSERT_TRUE(wait_for(mon, mon.out_path, "ready"));
    const json heard = api(port, "/api/heard")["stations"];
    ASSERT_EQ(heard.size(), 1u) << heard;
    EXPECT_EQ(heard[0]["call"], "N1DEMO");
    EXPECT_EQ(heard[0]["message"], "from the record");
    EXPECT_EQ(api(port, "/api/recent")["events"].size(), 2u);
    finish();
}

TEST_F(Web, HistoryFromTheRecord) { history_from(record, 0); }

// Windows opens a path of any script as the record is written: the
// history of one named in Japanese, in a folder named in Japanese.
TEST_F(Web, HistoryFromARecordNamedInJapanese) {
    const std::string folder = record + ".\xE5\x8F\x97\xE4\xBF\xA1\xE8\xA8\x98\xE9\x8C\xB2";  // 受信記録
    std::filesystem::create_directories(folder);
    history_from(folder + "/\xE5\xA4\xA7\xE9\x98\xAA.jsonl", 0);  // 大阪
    std::filesystem::remove_all(folder);
}

// A record of months outgrows 2 GiB: its day is found past that offset.
TEST_F(Web, HistoryFromARecordOver2GiB) {
    history_from(record, (5LL << 29) /* 2.5 GiB */);
}

// 64 clients at once. A connection kept alive between requests makes room
// for a new client; when all are live streams the next is told to come
// back, and is served once one has left.
TEST_F(Web, AtMostSixtyFourClients) {
    start_radio_with({}, "await 2\n");
    start_page();
    const int kept = connect_to(port);
    clients.push_back(kept);
    send_all(kept, "GET /api/status HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string first;
    ASSERT_TRUE(read_until(kept, first, "\"utc_offset_minutes\""));
    for (int i = 0; i < 63; ++i) {
        const int fd = live_client(0, i + 1);
        std::string got;
        ASSERT_TRUE(read_until(fd, got, "retry:")) << i;
    }
    EXPECT_EQ(status_of(get(port, "/")), 200);
    std::string rest;
    EXPECT_TRUE(read_until(kept, rest, "", 5)) << "the kept connection is still open";
    std::string got;
    ASSERT_TRUE(read_until(live_client(0, 64), got, "retry:"));
    EXPECT_EQ(status_of(get(port, "/")), 503);
    close(clients.back());
    clients.pop_back();
    bool served = false;
    for (int tries = 0; tries < 200 && !served; ++tries) {
        served = status_of(get(port, "/")) == 200;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
    finish();
}

// Clients that stop reading, up to the limit of clients, during a flood of
// reports: each is dropped once its buffer is full, the monitor keeps
// every report on standard output, a client that reads gets them all, and
// the monitor's memory stays small. The flood is some fifty times the
// radio's line (100,000 bytes a second, a few MB a second to each page):
// unpaced, it is more than a reader on a busy machine can count on taking,
// and one that falls a megabyte behind is rightly dropped.
TEST_F(Web, StalledClientsAreDroppedAndSlowNothing) {
    std::string scenario = "await 2\n";
    for (int i = 0; i < 50; ++i)
        scenario += "callsign 01 \"N" + std::to_string(i) + "\" \"9100\" \"CQCQCQ\" \"N0RPT  B\" \"N0RPT  G\"\n"
                    "message \"flood " + std::to_string(i) + "\"\n";
    start_radio_with({"--loop", "--rate", "100000"}, scenario);
    // radio-sim tells of every frame; its log is drained meanwhile.
    std::atomic<bool> draining{true};
    std::thread drain([&] {
        char buffer[65536];
        while (draining) {
            pollfd p{sim.log_fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) (void)!read(sim.log_fd, buffer, sizeof buffer);
        }
    });
    start_page();
    // The monitor's sockets: the listener's and its clients'.
    const auto sockets = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(mon.pid) + "/fd", ec))
            n += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:");
        return n;
    };
    const int before = sockets();
    std::vector<int> stalled;
    for (int i = 0; i < 63; ++i) stalled.push_back(live_client(2048, i + 1));
    const int reader = live_client();
    // A page that reads as fast as it can: a thread of its own does
    // nothing else, as a browser's network thread does.
    std::atomic<std::size_t> events{0}, read_bytes{0};
    std::atomic<bool> reader_dropped{false}, reading{true};
    std::thread reading_page([&] {
        std::string carry;
        char buffer[65536];
        while (reading && !reader_dropped) {
            pollfd p{reader, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = recv(reader, buffer, sizeof buffer, 0);
            if (n <= 0) {
                reader_dropped = true;
                break;
            }
            read_bytes += static_cast<std::size_t>(n);
            // An event's name may be cut between two reads.
            carry.append(buffer, static_cast<std::size_t>(n));
            std::size_t at = 0, counted = 0;
            for (; (at = carry.find("event: record", at)) != std::string::npos; at += 13) ++counted;
            events += counted;
            carry.erase(0, carry.size() > 12 ? carry.size() - 12 : 0);
        }
    });
    long peak_kib = 0;
    bool slot_free = false;
    const auto end = clock_type::now() + std::chrono::seconds(90);
    while (clock_type::now() < end && !reader_dropped && (events < 20000 || !slot_free)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::istringstream status(proc_text(mon.pid, "status"));
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) peak_kib = std::max(peak_kib, std::stol(line.substr(6)));
        // All 64 slots are taken until a stalled client is dropped.
        if (!slot_free) slot_free = status_of(get(port, "/api/status")) == 200;
    }
    reading = false;
    reading_page.join();
    EXPECT_FALSE(reader_dropped);
    EXPECT_GE(events.load(), 20000u);
    EXPECT_TRUE(slot_free);
    // Each stalled client's stream has ended, short of what the reader got.
    // Each is read only once the monitor has let it go (a client that
    // reads is served on), while the flood goes on; the stall time is
    // the longest a client that reads nothing may keep its slot.
    bool all_gone = false;
    for (const auto end = clock_type::now() + std::chrono::seconds(90); !all_gone && clock_type::now() < end;) {
        all_gone = sockets() <= before + 1;
        if (!all_gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(all_gone) << sockets() - before << " clients still served";
    for (int fd : stalled) {
        std::string rest;
        EXPECT_TRUE(read_until(fd, rest, "", 20)) << "a stalled client still served";
        EXPECT_LT(rest.size(), read_bytes.load());
    }
    draining = false;
    drain.join();
    // 64 buffers at their limit are 16 MiB; the monitor stays far below
    // that and the queue's bound. A sanitizer's build keeps what is freed
    // for a while on purpose (AddressSanitizer's quarantine is 256 MiB),
    // so there the release build's figure is the one that counts.
    if (!SANITIZED_BUILD) {
        EXPECT_LT(peak_kib, 64 * 1024) << "KiB";
    }
    kill_monitor(mon);
}

TEST_F(Web, APortInUseOrABadAddressEndsBeforeAnythingIsAsked) {
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    const std::string p = std::to_string(port);
    const struct {
        std::string web;
        std::string line;
    } cases[] = {
        {p, "ic9100-monitor: cannot serve the page on 127.0.0.1:" + p + ": the port is in use"},
        {"127.0.0.1:" + p, "ic9100-monitor: cannot serve the page on 127.0.0.1:" + p + ": the port is in use"},
        {"192.0.2.1:" + p, "ic9100-monitor: cannot serve the page on 192.0.2.1:" + p +
                               ": the address is not one of this machine's"},
        {"pi.local:8080", "ic9100-monitor: bad --web address \"pi.local\": not an IP address (127.0.0.1, 0.0.0.0, a LAN "
                          "address, [::1])"},
        {"70000", "ic9100-monitor: bad --web address \"70000\": the port is a number from 1 to 65535"},
        {"[::1]", "ic9100-monitor: bad --web address \"[::1]\": an IPv6 address goes as [ADDR]:PORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.web);
        monitor m = start_monitor(output_to::file, "", {"--web", c.web, "--com", "1"});
        ASSERT_TRUE(wait_exit(m));
        EXPECT_EQ(exit_code(m), 2);
        EXPECT_EQ(file_text(m.err_path), c.line + "\r\n");
        EXPECT_EQ(file_text(m.out_path), "");
    }
    close(taken);
}

}  // namespace
