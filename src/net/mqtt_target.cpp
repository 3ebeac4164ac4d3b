#include "net/mqtt_target.h"

#include <cstring>

namespace net {

namespace {

// A topic level may hold anything but the separator, the two wildcards
// (which a publisher may not use) and NUL; control characters are refused
// too, as no dashboard can show them.
bool valid_level(const std::string& level) {
    // An empty level is refused, so a prefix like "a//b" fails; bytes of 0x80 and up pass, so
    // UTF-8 names are kept.
    if (level.empty()) return false;
    for (unsigned char c : level)
        if (c == '/' || c == '+' || c == '#' || c < 0x20 || c == 0x7F) return false;
    return true;
}

bool valid_port(const std::string& text, int* port) {
    // At most five digits keeps value below 100000, far from int overflow; leading zeros pass, so
    // "08883" reads as 8883, while "0" and "65536" fail the range check.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    *port = value;
    return true;
}

bool fail(std::string* reason, const char* why) {
    *reason = why;
    return false;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool read_mqtt_url(const std::string& url, mqtt_target* target, std::string* reason) {
    mqtt_target t;
    const std::size_t scheme_end = url.find("://");
    const std::string scheme = scheme_end == std::string::npos ? "" : lower(url.substr(0, scheme_end));
    if (scheme == "mqtts") {
        t.tls = true;
        t.port = MQTTS_PORT;
    } else if (scheme != "mqtt") {
        return fail(reason, "unknown scheme (mqtt:// or mqtts://)");
    }

    std::string rest = url.substr(scheme_end + 3);
    // The last '@' anywhere ends the user part: a password may hold '/' or
    // '@', and must not pass for a port and a prefix.
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        t.user = rest.substr(0, at);
        rest.erase(0, at + 1);
        if (t.user.empty()) return fail(reason, "empty user name");
        // It would show in the process list to every user of the machine.
        if (t.user.find(':') != std::string::npos)
            return fail(reason, "no password in the URL: set IC9100_MQTT_PASSWORD");
        if (t.user.find('/') != std::string::npos) return fail(reason, "bad user name (no / in it, no @ in the prefix)");
    }
    const std::size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);

    std::string port_text;
    bool has_port = false;
    // A bracketed host is an IPv6 address: "[::1]:1884" gives host "::1" and port 1884, and
    // anything after ']' but ':' is refused.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return fail(reason, "bad host");
        t.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail(reason, "bad host");
            has_port = true;
            port_text = after.substr(1);
        }
    } else {
        // Unbracketed, the first ':' starts the port, so "::1" written bare leaves an empty host
        // and fails as missing.
        const std::size_t colon = authority.find(':');
        t.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            has_port = true;
            port_text = authority.substr(colon + 1);
        }
    }
    if (t.host.empty()) return fail(reason, "missing host");
    if (has_port && !valid_port(port_text, &t.port)) return fail(reason, "bad port (1 to 65535)");

    std::string prefix = path;
    // One trailing '/' is dropped, so ".../ic9100/" gives "ic9100"; an empty path keeps the
    // default prefix, and a path of "/" alone keeps its slash and fails as empty levels.
    if (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (!prefix.empty()) {
        // Topics starting with '$' are the broker's own: it takes nothing
        // published there.
        if (prefix[0] == '$') return fail(reason, "bad prefix (no $ at its start: such topics are the broker's)");
        for (std::size_t start = 0;;) {
            const std::size_t end = prefix.find('/', start);
            if (!valid_level(prefix.substr(start, end - start)))
                return fail(reason, "bad prefix (topic levels without +, # or empty ones)");
            if (end == std::string::npos) break;
            start = end + 1;
        }
        t.prefix = prefix;
    }
    *target = t;
    return true;
}

std::string short_quote(const std::string& text) {
    // Past 60 bytes it keeps 57 and adds "...", so the quoted part never exceeds 60; the cut steps
    // back over UTF-8 continuation bytes so no character is split.
    if (text.size() <= QUOTE_MAX) return '"' + text + '"';
    std::size_t end = QUOTE_MAX - 3;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return '"' + text.substr(0, end) + "...\"";
}

std::string quoted_url(const std::string& url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
    const std::size_t at = url.rfind('@');
    std::string shown = url;
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = url.find(':', start);
        if (colon < at) shown = url.substr(0, colon + 1) + "***" + url.substr(at);
    }
    return short_quote(shown);
}

bool valid_station(const std::string& station) { return station.size() <= STATION_BYTES && valid_level(station); }

std::string topics_problem(const mqtt_target& target, const std::string& station) {
    const std::string events = events_topic(target, station), status = status_topic(target, station);
    // Both suffixes have six letters, so the two topics are always equally long and checking one
    // covers both; the tie picks status.
    const std::string& topic = events.size() > status.size() ? events : status;
    if (topic.size() <= MQTT_TOPIC_MAX) return "";
    return "the topic " + short_quote(topic) + " is " + std::to_string(topic.size()) + " bytes, more than MQTT's " +
           std::to_string(MQTT_TOPIC_MAX) + ": a shorter --station or prefix";
}

bool holds_certificate(const std::string& text) {
    for (const char* kind : {"CERTIFICATE", "TRUSTED CERTIFICATE", "X509 CERTIFICATE"}) {
        const std::string begin = std::string("-----BEGIN ") + kind + "-----", end = std::string("-----END ") + kind + "-----";
        // Each begin marker is paired with the next end marker; if none follows, none follows a
        // later begin either, so that kind is done. A block holding only whitespace does not
        // count.
        for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + 1)) {
            const std::size_t body = at + begin.size(), stop = text.find(end, body);
            if (stop == std::string::npos) break;
            if (text.find_first_not_of(" \t\r\n", body) < stop) return true;
        }
    }
    return false;
}

std::string events_topic(const mqtt_target& target, const std::string& station) {
    return target.prefix + "/" + station + "/events";
}

std::string status_topic(const mqtt_target& target, const std::string& station) {
    return target.prefix + "/" + station + "/status";
}

std::string shown_url(const mqtt_target& target) {
    return std::string(target.tls ? "mqtts://" : "mqtt://") +
           (target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host) + ":" +
           std::to_string(target.port);
}

bool is_broker_url(const char* text) {
    // Compared byte for byte, so only lower-case schemes count here.
    return std::strncmp(text, "mqtt://", 7) == 0 || std::strncmp(text, "mqtts://", 8) == 0;
}

}  // namespace net
