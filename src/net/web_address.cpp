/*
 * Checks the address given for the page's server and the Host header of each request.
 * read_web_address splits HOST:PORT or [IPv6]:PORT for binding, read_host_header takes the name
 * out of a Host header, and is_ip_literal tells whether a name is written as an IPv4 or IPv6
 * address. These are syntax checks on text alone, with no name lookup; is_ipv6 reuses is_ipv4 for
 * a dotted tail.
 */
#include "net/web_server.h"

namespace net {

namespace {

// Decimal digits only, 1 to 65535.
bool read_port(std::string_view text, int* port) {
    // Five digits at most keeps n under 100000; *port is written even when the range check then
    // fails, as for "0" or "70000".
    if (text.empty() || text.size() > 5) return false;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *port = n;
    return n >= 1 && n <= 65535;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// a.b.c.d, each 0 to 255 in decimal without a leading zero.
bool is_ipv4(std::string_view text) {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = text.find('.', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
        int n = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n > 255 || ++parts > 4) return false;
        if (end == text.size()) return parts == 4;
        at = end + 1;
    }
}

// Groups of one to four hex digits, eight of them or fewer around one
// "::", the last two may be written as IPv4.
bool is_ipv6(std::string_view text) {
    const std::size_t gap = text.find("::");
    // Searching from gap + 1 also finds the overlap in ":::", which is refused as a second "::".
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
    int groups = 0;
    const auto count = [&groups](std::string_view side, bool last) {
        if (side.empty()) return true;
        std::size_t at = 0;
        for (;;) {
            std::size_t end = side.find(':', at);
            if (end == std::string_view::npos) end = side.size();
            const std::string_view group = side.substr(at, end - at);
            if (last && end == side.size() && group.find('.') != std::string_view::npos) {
                if (!is_ipv4(group)) return false;
                groups += 2;
                return true;
            }
            if (group.empty() || group.size() > 4) return false;
            for (const char c : group)
                if (!is_hex(c)) return false;
            ++groups;
            if (end == side.size()) return true;
            at = end + 1;
        }
    };
    if (gap == std::string_view::npos) return count(text, true) && groups == 8;
    // "::" stands for at least one group, so the sides together hold seven at most; "::1" counts
    // one and passes, while a text without "::" needs exactly eight.
    return count(text.substr(0, gap), false) && count(text.substr(gap + 2), true) && groups <= 7;
}

}  // namespace

bool is_ip_literal(std::string_view host) {
    return host.find(':') != std::string_view::npos ? is_ipv6(host) : is_ipv4(host);
}

bool read_host_header(std::string_view value, std::string* host) {
    std::string_view name, port;
    if (!value.empty() && value.front() == '[') {
        // An IPv6 literal, and nothing else, goes in brackets (IPvFuture
        // names no address of this machine).
        const std::size_t close = value.find(']');
        if (close == std::string_view::npos) return false;
        name = value.substr(1, close - 1);
        if (!is_ipv6(name)) return false;
        value.remove_prefix(close + 1);
        if (!value.empty() && value.front() != ':') return false;
    } else {
        // A reg-name or an IPv4 address: unreserved characters, %XX and
        // sub-delims; no ":" but the port's, no "@", "/", space or other.
        name = value.substr(0, value.find(':'));
        for (std::size_t i = 0; i < name.size(); ++i) {
            const char c = name[i];
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
            // A '%' needs two hex digits inside the name, which are then skipped: "a%41b" passes,
            // "a%4" fails.
            const bool escaped = c == '%' && i + 2 < name.size() && is_hex(name[i + 1]) && is_hex(name[i + 2]);
            if (!plain && !escaped) return false;
            if (escaped) i += 2;
        }
        value.remove_prefix(name.size());
    }
    // What follows the host: nothing, or ":" and a port of digits alone.
    if (!value.empty()) {
        // Here value starts with ':' in both branches; the port is checked for form only, may be
        // empty and is not kept: "example:" gives "example".
        port = value.substr(1);
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    }
    host->assign(name);
    return true;
}

bool read_web_address(std::string_view text, web_address* address, std::string* reason) {
    web_address got;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The bracketed form needs ":PORT" right after ']', so "[::1]" alone or "[::1]8080" is
        // refused.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *reason = "an IPv6 address goes as [ADDR]:PORT";
            return false;
        }
        got.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        got.host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        if (got.host.find(':') != std::string::npos) {
            *reason = "an IPv6 address goes as [ADDR]:PORT";
            return false;
        }
    }
    // With no ':' at all the host stays empty, so a bare "8080" is refused here, as is "[]:8080".
    if (got.host.empty()) {
        *reason = "no address before the \":\"";
        return false;
    }
    if (got.host == "localhost") got.host = "127.0.0.1";
    if (!read_port(port, &got.port)) {
        *reason = "the port is a number from 1 to 65535";
        return false;
    }
    *address = got;
    return true;
}

}  // namespace net
