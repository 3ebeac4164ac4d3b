#include "heard/heard_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace heard {

namespace {

// The order of the rows: newest last-heard first; stations heard at the
// same moment by call.
bool heard_later(const station& a, const station& b) {
    if (a.last.instant_ms != b.last.instant_ms) return a.last.instant_ms > b.last.instant_ms;
    return a.my < b.my;
}

}  // namespace

void keep_most(heard_list& list, std::size_t most, std::vector<std::string>* left) {
    if (list.stations.size() <= most) return;
    using place = decltype(list.stations)::iterator;
    std::vector<place> all;
    all.reserve(list.stations.size());
    for (auto it = list.stations.begin(); it != list.stations.end(); ++it) all.push_back(it);
    std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(most), all.end(),
                     [](place a, place b) { return heard_later(a->second, b->second); });
    for (auto it = all.begin() + static_cast<std::ptrdiff_t>(most); it != all.end(); ++it) {
        if (list.speaking == &(*it)->second) list.speaking = nullptr;
        if (left) left->push_back((*it)->first);
        list.stations.erase(*it);
        ++list.left_out;
    }
}

void add_event(heard_list& list, const event& e) {
    // What followed a cut may be bytes of the cut report itself, a message
    // forged in a call sign's field: it belongs to no station heard before.
    if (e.kind == event_kind::cut) {
        list.speaking = nullptr;
        return;
    }
    if (e.kind == event_kind::other || std::strcmp(e.time.local, list.since) < 0) return;
    if (e.kind == event_kind::message) {
        const long long after = e.time.instant_ms - list.spoke_ms;
        if (list.speaking && after >= 0 && after <= MESSAGE_WINDOW_MS) list.speaking->message = e.text;
        return;
    }
    // Room is made before the new station comes: the station just heard
    // (the one a message that follows belongs to) never goes.
    if (list.most > 0 && list.stations.size() >= list.most + list.most / 8) keep_most(list, list.most);
    auto [it, added] = list.stations.try_emplace(e.my);
    station& s = it->second;
    if (added) {
        s.my = e.my;
        s.first = s.last = e.time;
    }
    ++s.times;
    if (e.time.instant_ms < s.first.instant_ms) s.first = e.time;
    // Records may be read in any order: what is "last" goes by time.
    if (!added && e.time.instant_ms < s.last.instant_ms) {
        list.speaking = nullptr;
        return;
    }
    // The same local day when the first ten characters, the date, match.
    s.that_day = std::strncmp(s.last.local, e.time.local, 10) == 0 && !added ? s.that_day + 1 : 1;
    s.last = e.time;
    s.last_text = e.time_text;
    s.suffix = e.suffix;
    s.ur = e.ur;
    s.ur_kind = e.ur_kind;
    s.rpt1 = e.rpt1;
    s.rpt2 = e.rpt2;
    s.mark = e.mark;
    s.message.clear();
    list.speaking = &s;
    list.spoke_ms = e.time.instant_ms;
}

std::vector<const station*> rows(const heard_list& list) {
    std::vector<const station*> out;
    out.reserve(list.stations.size());
    for (const auto& [call, s] : list.stations) out.push_back(&s);
    std::sort(out.begin(), out.end(), [](const station* a, const station* b) { return heard_later(*a, *b); });
    return out;
}

}  // namespace heard
