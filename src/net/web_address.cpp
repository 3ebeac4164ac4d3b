#include "net/web_server.h"

namespace net {

namespace {

// Decimal digits only, 1 to 65535.
bool read_port(std::string_view text, int* port) {
    if (text.empty() || text.size() > 5) return false;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *port = n;
    return n >= 1 && n <= 65535;
}

}  // namespace

bool read_web_address(std::string_view text, web_address* address, std::string* reason) {
    web_address got;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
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
