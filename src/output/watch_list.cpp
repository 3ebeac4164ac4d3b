#include "output/watch_list.h"

#include "civ/report_frames.h"

namespace output {

namespace {

constexpr std::size_t CALL_FIELD = civ::CALLSIGN_LENGTH;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool call_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/';
}

}  // namespace

bool read_watch_list(std::string_view text, std::vector<watch_item>* items) {
    items->clear();
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(start, end - start);
        watch_item w{"", !item.empty() && item.back() == '*'};
        if (w.prefix) item.remove_suffix(1);
        if (item.empty() && !w.prefix) return false;
        if (item.size() > CALL_FIELD) return false;
        for (const char c : item) {
            if (!call_char(c)) return false;
            w.call += upper(c);
        }
        items->push_back(w);
        if (end == text.size()) return true;
        start = end + 1;
    }
}

bool is_watched(const std::vector<watch_item>& items, std::string_view my) {
    while (!my.empty() && my.back() == ' ') my.remove_suffix(1);
    for (const watch_item& w : items) {
        if (my.size() < w.call.size() || (!w.prefix && my.size() != w.call.size())) continue;
        bool same = true;
        for (std::size_t i = 0; i < w.call.size() && same; ++i) same = upper(my[i]) == w.call[i];
        if (same) return true;
    }
    return false;
}

bool alert_due(alert_times& times, const std::string& station, long long now_ms, long long every_ms) {
    const auto [it, first] = times.try_emplace(station, now_ms);
    if (first || every_ms == 0 || now_ms - it->second >= every_ms) {
        it->second = now_ms;
        return true;
    }
    return false;
}

}  // namespace output
