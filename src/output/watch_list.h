// --watch: the stations the operator wants to be called for, and how often.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace output {

struct watch_item {
    std::string call;  // upper case
    bool prefix;       // written with a "*" at its end
};

// "JA1*,N1DEMO": call signs, or prefixes ending in "*". false for an empty
// item, a "*" anywhere but at the end, a character no call sign has
// (letters, digits and "/" are all there are) or one longer than the
// eight characters of the radio's field.
bool read_watch_list(std::string_view text, std::vector<watch_item>* items);

// my is the radio's eight-byte field; its trailing spaces do not count and
// letters match either case.
bool is_watched(const std::vector<watch_item>& items, std::string_view my);

// When each watched station last called the operator, by call in upper
// case: one entry per station heard, whatever the length of the evening.
using alert_times = std::unordered_map<std::string, long long>;

// True when the operator is to be called for station now: the first time,
// and then once every_ms have passed since the last call (0: every time).
bool alert_due(alert_times& times, const std::string& station, long long now_ms, long long every_ms);

}  // namespace output
