// --web's [ADDR:]PORT, read before anything listens.
#include <gtest/gtest.h>

#include "net/web_server.h"

namespace {

struct address_case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
};

TEST(WebAddress, ReadsPortAloneAddressAndPortAndBracketedIPv6) {
    const address_case cases[] = {
        {"8080", "127.0.0.1", 8080},
        {"1", "127.0.0.1", 1},
        {"65535", "127.0.0.1", 65535},
        {"0.0.0.0:80", "0.0.0.0", 80},
        {"192.168.1.20:8080", "192.168.1.20", 8080},
        {"localhost:8080", "127.0.0.1", 8080},
        {"[::1]:8080", "::1", 8080},
        {"[::]:8080", "::", 8080},
        // The listening tells whether the address is one; here only the form counts.
        {"pi.local:8080", "pi.local", 8080},
        {"0", nullptr, 0},
        {"65536", nullptr, 0},
        {"080a", nullptr, 0},
        {"", nullptr, 0},
        {":8080", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {"127.0.0.1", nullptr, 0},
        {"::1:8080", nullptr, 0},
        {"[::1]8080", nullptr, 0},
        {"[::1", nullptr, 0},
        {"-8080", nullptr, 0},
        {"+8080", nullptr, 0},
        {"123456", nullptr, 0},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.text);
        net::web_address a;
        std::string reason;
        const bool read = net::read_web_address(c.text, &a, &reason);
        ASSERT_EQ(read, c.host != nullptr);
        if (!read) {
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(reason.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
    }
}

}  // namespace
