// Every command line the guides print runs as printed: each one's options
// parse, and one that nobody's terminal will answer (a background job)
// names its port instead of waiting at the prompt.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/arguments.h"

namespace {

struct example {
    std::string file;
    int line;
    std::string text;
    std::vector<std::string> words;  // the arguments, as the shell hands them over
    bool in_background;              // ends in "&": no terminal answers its prompt
    bool port_piped;                 // "echo 3 | ...": standard input answers it
};

// The man page writes "-" as "\-" and a quote as "\(aq", and a font
// request before a line of its own.
std::string plain(std::string line) {
    for (const char* request : {".B ", ".I ", ".BR ", ".IR ", ".BI "})
        if (line.rfind(request, 0) == 0) line = " " + line.substr(std::string(request).size());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"},
                                   {"\\(dq", "\""}, {"\\&", ""}, {"\\fB", ""}, {"\\fR", ""}, {"\\fI", ""}}) {
        for (std::size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, from.size(), to);
    }
    return line;
}

// The words of a command up to where the shell ends it (a pipe, a
// redirection, "&", ";", a comment) or the prose around it does (a
// backquote, a Japanese particle).
void split(const std::string& rest, example& e) {
    std::string word;
    bool in_word = false;
    char quote = 0;
    std::size_t i = 0;
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote) {
            if (c == quote) quote = 0;
            else word += c;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (in_word) e.words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        if (std::string("|&>;#`)").find(c) != std::string::npos || static_cast<unsigned char>(c) >= 0x80) break;
        word += c;
        in_word = true;
    }
    if (in_word) e.words.push_back(word);
    e.in_background = i < rest.size() && rest[i] == '&' && (i + 1 == rest.size() || rest[i + 1] != '&');
}

std::vector<example> examples_in(const std::string& file) {
    std::ifstream in(std::string(IC9100_SOURCE_DIR) + "/" + file);
    EXPECT_TRUE(in) << file;
    // The program's name where a command starts: at the line's start, or
    // after a blank, a backquote, a pipe or a prompt.
    static const std::regex command(R"((^|[\s`|(>])((\S*[/\\])?ic9100-monitor(\.exe)?)([ \t]|$))");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    std::vector<example> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        std::string line = lines[i];
        // The man page sets a command's placeholder in italics on a line of
        // its own: ".B ic9100-monitor --device" then ".I PATH".
        if (line.rfind(".B ", 0) == 0 && i + 1 < lines.size() && lines[i + 1].rfind(".I ", 0) == 0)
            line += " " + lines[i + 1].substr(3);
        const std::string text = plain(line);
        for (std::sregex_iterator m(text.begin(), text.end(), command), end; m != end; ++m) {
            const std::size_t after = static_cast<std::size_t>(m->position(5));
            // A usage line's "[--log FILE]" and a path that merely ends in
            // the name ("/var/lib/ic9100-monitor/") are no commands.
            const std::string rest = text.substr(after);
            if (rest.find_first_not_of(" \t") != std::string::npos && rest[rest.find_first_not_of(" \t")] == '[')
                continue;
            example e{file, number, text, {}, false, false};
            split(rest, e);
            // Prose names the program too ("ic9100-monitor shows ..."):
            // a command gives it options.
            if (e.words.empty() || e.words[0].size() < 2 || e.words[0][0] != '-') continue;
            const std::string before = text.substr(0, static_cast<std::size_t>(m->position(2)));
            e.port_piped = std::regex_search(before, std::regex(R"(echo\s+\S+\s*\|\s*$)"));
            found.push_back(e);
        }
    }
    return found;
}

const char* const GUIDES[] = {"README.md",
                              "README.ja.md",
                              "CONTRIBUTING.md",
                              "docs/operator-guide.md",
                              "docs/operator-guide.ja.md",
                              "docs/station-guide.md",
                              "docs/formats.md",
                              "docs/man/ic9100-monitor.1",
                              "docs/windows/README.txt",
                              "docs/windows/README.ja.txt",
                              "docs/windows/start-with-log.bat",
                              "packaging/ic9100-monitor@.service",
                              "packaging/ic9100-monitor-web.conf",
                              "packaging/ic9100-dashboard.service"};

TEST(DocumentedExamples, EveryCommandLineParses) {
    int count = 0;
    for (const char* guide : GUIDES) {
        for (const example& e : examples_in(guide)) {
            SCOPED_TRACE(e.file + ":" + std::to_string(e.line) + ": " + e.text);
            std::vector<const char*> argv = {"ic9100-monitor"};
            for (const std::string& w : e.words) argv.push_back(w.c_str());
            const app::arguments args = app::read_arguments(static_cast<int>(argv.size()), argv.data());
            EXPECT_NE(args.what, app::request::bad) << app::bad_argument_line(args);
            ++count;
        }
    }
    // The guides are full of examples; finding few means the search broke.
    EXPECT_GT(count, 40);
}

TEST(DocumentedExamples, NoBackgroundMonitorWaitsAtThePrompt) {
    for (const char* guide : GUIDES) {
        for (const example& e : examples_in(guide)) {
            if (!e.in_background || e.port_piped) continue;
            SCOPED_TRACE(e.file + ":" + std::to_string(e.line) + ": " + e.text);
            std::vector<const char*> argv = {"ic9100-monitor"};
            for (const std::string& w : e.words) argv.push_back(w.c_str());
            const app::arguments args = app::read_arguments(static_cast<int>(argv.size()), argv.data());
            if (args.what != app::request::monitor) continue;
            EXPECT_TRUE(args.com > 0 || args.device) << "a background job that would stop at the COM prompt";
        }
    }
}

}  // namespace
