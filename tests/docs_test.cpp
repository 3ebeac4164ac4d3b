// The documents against the code: every option of the table in every
// document an operator reads, and one version everywhere. Run natively
// only: the documents are files of the source tree.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "app/arguments.h"
#include "monitor/messages.h"

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(std::string(IC9100_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The man page as it reads: "\-" is "-".
std::string unescaped(std::string text) {
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// From the line that starts with from up to the next .SH.
std::string section(const std::string& man, const std::string& from) {
    const std::size_t start = man.find("\n" + from + "\n");
    if (start == std::string::npos) return "";
    return man.substr(start, man.find("\n.SH ", start + 1) - start);
}

// name as a whole option: "--watch" is not found in "--watch-every" alone.
bool names(const std::string& text, const std::string& name) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const char next = at + name.size() < text.size() ? text[at + name.size()] : ' ';
        if (!(std::isalnum(static_cast<unsigned char>(next)) || next == '-')) return true;
    }
    return false;
}

TEST(Docs, EveryOptionInEveryDocument) {
    const std::string man = unescaped(text_of("docs/man/ic9100-monitor.1"));
    // --help's usage lines are written as a whole, for their grouping; the
    // option lines after them are made from the table.
    const std::string help = app::usage();
    const struct {
        std::string name;
        std::string text;
    } docs[] = {
        {"--help's usage lines", help.substr(0, help.find("\n\n"))},
        {"README.md", text_of("README.md")},
        {"README.ja.md", text_of("README.ja.md")},
        {"the man page's SYNOPSIS", section(man, ".SH SYNOPSIS")},
        {"the man page's OPTIONS", section(man, ".SH OPTIONS")},
        {"docs/windows/README.txt", text_of("docs/windows/README.txt")},
        {"docs/windows/README.ja.txt", text_of("docs/windows/README.ja.txt")},
    };
    for (const auto& d : docs) {
        ASSERT_FALSE(d.text.empty()) << d.name;
        for (const app::option& o : app::OPTIONS) {
            EXPECT_TRUE(names(d.text, o.name)) << o.name << " is not in " << d.name;
        }
    }
}

TEST(Docs, OneVersion) {
    const std::string pages = "\"ic9100-monitor " MONITOR_VERSION "\"";
    EXPECT_NE(text_of("docs/man/ic9100-monitor.1").find(pages), std::string::npos);
    EXPECT_NE(text_of("docs/man/radio-sim.1").find(pages), std::string::npos);
    EXPECT_EQ(text_of("packaging/changelog").rfind("ic9100-monitor (" MONITOR_VERSION ") ", 0), 0u);
}

}  // namespace
