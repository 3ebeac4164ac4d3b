// The documents against the code: every option of the table in every
// document an operator reads, every name the formats give written by the
// code and every name the code writes in the formats, links that lead
// somewhere, and one version everywhere. Run natively only: the documents
// are files of the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
        // The English operator's guide leaves the broker, the service and
        // the dashboard to the station guide; the Japanese one has them all.
        {"the English guides", text_of("docs/operator-guide.md") + text_of("docs/station-guide.md")},
        {"docs/operator-guide.ja.md", text_of("docs/operator-guide.ja.md")},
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

// Every document of the tree a reader is sent to.
const char* const DOCUMENTS[] = {"README.md",
                                 "README.ja.md",
                                 "CONTRIBUTING.md",
                                 "src/README.md",
                                 "docs/operator-guide.md",
                                 "docs/operator-guide.ja.md",
                                 "docs/station-guide.md",
                                 "docs/formats.md",
                                 "docs/performance.md",
                                 "docs/man/ic9100-monitor.1",
                                 "docs/man/radio-sim.1",
                                 "docs/windows/README.txt",
                                 "docs/windows/README.ja.txt"};

std::set<std::string> matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator m(text.begin(), text.end(), re), end; m != end; ++m) found.insert((*m)[1]);
    return found;
}

// The names the formats table: the first cell of every row of a table
// whose first column is headed "field", "event", "path" or "stream event".
std::set<std::string> names_in_tables(const std::string& formats) {
    std::set<std::string> found;
    std::istringstream in(formats);
    bool listed = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("|", 0) != 0) {
            listed = false;
            continue;
        }
        std::smatch head;
        if (std::regex_search(line, head, std::regex(R"(^\|\s*(field|event|path|stream event)\s*\|)"))) {
            listed = true;
            continue;
        }
        if (!listed || line.rfind("| ---", 0) == 0) continue;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (const std::string& name : matches(first, "`([^`]+)`")) found.insert(name);
    }
    return found;
}

TEST(Docs, TheFormatsNameWhatTheCodeWrites) {
    // The record's names, its events, the API's and the snapshot's rows,
    // the routes and the live stream's events, read from the code.
    std::set<std::string> code = matches(text_of("src/output/json_fields.h"), R"re(\[\] = "([a-z0-9_]+)")re");
    for (const char* pattern : {R"re(case event_kind::\w+: return "([a-z0-9_]+)")re", R"re(field::EVENT, "([a-z0-9_]+)")re"})
        for (const std::string& n : matches(text_of("src/output/json.cpp"), pattern)) code.insert(n);
    // The model's objects: {"name", ...}, j["name"] = ..., and "{\"name\":" or ",\"name\":" written by hand.
    const std::string model = text_of("src/page/last_heard.cpp");
    for (const char* pattern : {R"re(\{"([a-z0-9_]+)",)re", R"re(\["([a-z0-9_]+)"\] =)re", R"re(\{\\"([a-z0-9_]+)\\")re",
                                R"re([,\[]\\"([a-z0-9_]+)\\":)re"})
        for (const std::string& n : matches(model, pattern)) code.insert(n);
    const std::string web = text_of("src/page/web.cpp");
    for (const char* pattern : {R"re(sse\(\w+, "([a-z0-9_]+)")re", R"re("(/api/[a-z_./]+)")re", R"re("event: ([a-z0-9_]+)\\n)re"})
        for (const std::string& n : matches(web, pattern)) code.insert(n);
    ASSERT_GT(code.size(), 40u) << "the code's names were not found: has the code moved?";

    const std::string formats = text_of("docs/formats.md");
    const std::set<std::string> listed = names_in_tables(formats);
    for (const std::string& name : code)
        EXPECT_TRUE(listed.count(name)) << "\"" << name << "\" is written by the code but has no row in docs/formats.md";
    for (const std::string& name : listed)
        EXPECT_TRUE(code.count(name)) << "docs/formats.md lists \"" << name << "\", which the code does not write";
}

// A heading's anchor as GitHub makes it: lower case, blanks as "-",
// punctuation dropped (ASCII, and the full-width marks Japanese headings
// use), every other character kept; a repeated heading gets "-1", "-2".
std::set<std::string> anchors_of(const std::string& text) {
    std::set<std::string> found;
    std::istringstream in(text);
    bool fenced = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.rfind("#", 0) != 0) continue;
        const std::string title = line.substr(line.find_first_not_of('#'));
        std::string anchor;
        for (std::size_t i = 0; i < title.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(title[i]);
            if (c >= 0x80) {
                std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                const std::string ch = title.substr(i, len);
                i += len - 1;
                static const std::set<std::string> marks = {"（", "）", "、", "。", "：", "・", "「", "」", "，"};
                if (!marks.count(ch)) anchor += ch;
            } else if (std::isalnum(c) || c == '-' || c == '_') {
                anchor += static_cast<char>(std::tolower(c));
            } else if (c == ' ') {
                anchor += '-';
            }
        }
        while (!anchor.empty() && anchor[0] == '-' && title[0] == ' ') anchor.erase(0, 1);
        std::string unique = anchor;
        for (int n = 1; found.count(unique); ++n) unique = anchor + "-" + std::to_string(n);
        found.insert(unique);
    }
    return found;
}

TEST(Docs, EveryLinkLeadsSomewhere) {
    namespace fs = std::filesystem;
    const fs::path root = fs::weakly_canonical(IC9100_SOURCE_DIR);
    int links = 0;
    for (const char* document : DOCUMENTS) {
        const std::string name = document;
        const std::string text = text_of(name);
        // Nothing climbs out of the tree: a newcomer has only the project.
        const long depth = static_cast<long>(std::count(name.begin(), name.end(), '/'));
        for (const std::string& up : matches(text, R"(((\.\./)+))"))
            EXPECT_LE(static_cast<long>(up.size() / 3), depth) << name << " names a path outside the project: " << up;
        if (!name.ends_with(".md")) continue;
        std::string prose;
        std::istringstream in(text);
        bool fenced = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("```", 0) == 0) fenced = !fenced;
            else if (!fenced) prose += line + "\n";
        }
        for (const std::string& target : matches(prose, R"(\]\(([^)\s]+)\))")) {
            if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
            ++links;
            SCOPED_TRACE(name + ": " + target);
            const std::size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const fs::path path = file.empty() ? root / name : fs::weakly_canonical(root / fs::path(name).parent_path() / file);
            const std::string relative = fs::relative(path, root).generic_string();
            ASSERT_TRUE(relative.rfind("..", 0) != 0) << "outside the project";
            ASSERT_TRUE(fs::exists(path)) << "no such file";
            if (hash != std::string::npos) {
                EXPECT_TRUE(anchors_of(text_of(relative)).count(target.substr(hash + 1))) << "no such heading";
            }
        }
    }
    EXPECT_GT(links, 20) << "the links were not found";
}

// The zip's plain texts and the guides tell the operator the same things:
// the program's own words as the screen shows them, and the radio's settings.
TEST(Docs, TheWindowsTextsTellWhatTheGuidesTell) {
    const char* const said[] = {"IC-9100 recieving ready", "IC-9100 line lost, waiting for it",
                                "IC-9100 line not found, waiting for it", "Hit anykey", "オープン・エラー",
                                "ＤＣＢのエラー", "ＣＯＭ番号を入力してください", "7C", "19200"};
    for (const char* text : {"docs/operator-guide.md", "docs/operator-guide.ja.md", "docs/windows/README.txt",
                             "docs/windows/README.ja.txt"}) {
        const std::string all = text_of(text);
        for (const char* words : said) EXPECT_NE(all.find(words), std::string::npos) << words << " is not in " << text;
    }
}

TEST(Docs, OneVersion) {
    const std::string pages = "\"ic9100-monitor " MONITOR_VERSION "\"";
    EXPECT_NE(text_of("docs/man/ic9100-monitor.1").find(pages), std::string::npos);
    EXPECT_NE(text_of("docs/man/radio-sim.1").find(pages), std::string::npos);
    EXPECT_EQ(text_of("packaging/changelog").rfind("ic9100-monitor (" MONITOR_VERSION ") ", 0), 0u);
}

}  // namespace
