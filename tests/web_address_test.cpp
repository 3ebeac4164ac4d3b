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

// The Host check's one rule for an address, the same on every build: the
// forms some C libraries also take ("127.1", "0x7f000001", a bare number)
// are names, not addresses, and so refused.
TEST(WebAddress, IpLiteralsAsWrittenOnly) {
    const struct {
        const char* host;
        bool literal;
    } cases[] = {
        {"127.0.0.1", true},
        {"192.168.1.20", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"::1", true},
        {"::", true},
        {"fe80::1", true},
        {"2001:db8:0:0:0:0:0:1", true},
        {"::ffff:127.0.0.1", true},
        {"127.1", false},
        {"0x7f000001", false},
        {"2130706433", false},
        {"0177.0.0.1", false},
        {"127.0.0.1.", false},
        {"256.0.0.1", false},
        {"1.2.3.4.5", false},
        {"", false},
        {"localhost", false},
        {"1::2::3", false},
        {"12345::1", false},
        {"fe80::1%eth0", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4:5:6:7", false},
        {"::ffff:127.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(net::is_ip_literal(c.host), c.literal) << c.host;
}

// A Host header's value read as RFC 9110 and 3986 have it, the same on
// every build: host [":" port], and nothing else. nullptr: a bad request.
TEST(WebAddress, HostHeaderAsTheRfcsHaveIt) {
    const struct {
        const char* value;
        const char* host;
    } cases[] = {
        {"localhost", "localhost"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.1:8080", "127.0.0.1"},
        {"LOCALHOST:80", "LOCALHOST"},
        {"[::1]", "::1"},
        {"[::1]:8080", "::1"},
        {"[::ffff:127.0.0.1]:80", "::ffff:127.0.0.1"},
        {"pi.local", "pi.local"},
        {"a-b_c~d.e%41!$&'()*+,;=:1", "a-b_c~d.e%41!$&'()*+,;="},
        {"127.0.0.1:", "127.0.0.1"},  // an empty port is one
        {"", ""},                     // a request without an authority
        {"127.1", "127.1"},           // a name as far as the syntax goes; not an address
        {"127.0.0.1:80@evil.example", nullptr},
        {"user@127.0.0.1", nullptr},
        {"evil.example@127.0.0.1", nullptr},
        {"127.0.0.1/path", nullptr},
        {"127.0.0.1:80/path", nullptr},
        {"127.0.0.1 evil.example", nullptr},
        {"127.0.0.1:80 ", nullptr},
        {"127.0.0.1:8a", nullptr},
        {"127.0.0.1:123456", nullptr},
        {"127.0.0.1:80:80", nullptr},
        {"127.0.0.1\t", nullptr},
        {"::1", nullptr},
        {"::1:8080", nullptr},
        {"[::1", nullptr},
        {"[::1]x", nullptr},
        {"[::1]:80x", nullptr},
        {"[127.0.0.1]", nullptr},
        {"[fe80::1%25eth0]", nullptr},
        {"[v1.x]", nullptr},
        {"%zz.example", nullptr},
        {"evil.example%", nullptr},
        {"a\\b", nullptr},
        {"\xE3\x81\x82.example", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string host = "unchanged";
        const bool read = net::read_host_header(c.value, &host);
        ASSERT_EQ(read, c.host != nullptr);
        EXPECT_EQ(host, read ? c.host : "unchanged");
    }
}
