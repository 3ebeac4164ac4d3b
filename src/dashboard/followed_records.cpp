#include "dashboard/followed_records.h"

#include "page/last_heard.h"

namespace dashboard {

namespace {

// Each whole line that came since the last look.
void read_on(followed& f, const line_taker& take) {
    constexpr int CHUNK = 64 * 1024, MOST_CHUNKS = 64;
    constexpr std::size_t TAIL = 64;
    std::vector<char> buffer(CHUNK);
    for (int i = 0; i < MOST_CHUNKS; ++i) {
        const int n = platform::read_file(f.file, buffer.data(), CHUNK);
        if (n <= 0) break;
        f.offset += n;
        f.partial.append(buffer.data(), static_cast<std::size_t>(n));
        f.tail.append(buffer.data(), static_cast<std::size_t>(n));
        if (f.tail.size() > TAIL) f.tail.erase(0, f.tail.size() - TAIL);
        std::size_t start = 0;
        for (std::size_t nl; (nl = f.partial.find('\n', start)) != std::string::npos; start = nl + 1)
            take(f.station, std::string_view(f.partial).substr(start, nl - start));
        f.partial.erase(0, start);
        // A line longer than any event is no event: not kept whole.
        if (f.partial.size() > 1 << 20) f.partial.clear();
    }
}

// A file cut back and written again before we looked (copytruncate, then
// a line longer than what we had read) is no longer what we read: the
// bytes before offset have changed. Leaves the file at offset.
bool same_tail(followed& f) {
    if (f.tail.empty()) return true;
    const long long from = f.offset - static_cast<long long>(f.tail.size());
    platform::seek_file(f.file, from);
    std::string now(f.tail.size(), '\0');
    int got = 0;
    while (got < static_cast<int>(now.size())) {
        const int n = platform::read_file(f.file, &now[static_cast<std::size_t>(got)], static_cast<int>(now.size()) - got);
        if (n <= 0) break;
        got += n;
    }
    platform::seek_file(f.file, f.offset);
    return got == static_cast<int>(now.size()) && now == f.tail;
}

void start_over(followed& f) {
    f.offset = 0;
    f.partial.clear();
    f.tail.clear();
}

void follow_one(followed& f, const line_taker& take) {
    if (f.file != platform::INVALID_FILE && !platform::still_named(f.file, f.path.c_str())) {
        read_on(f, take);  // what the old file got before it was renamed
        platform::close_file(f.file);
        f.file = platform::INVALID_FILE;
    }
    if (f.file == platform::INVALID_FILE) {
        std::string reason;
        f.file = platform::open_read(f.path.c_str(), &reason);
        if (f.file == platform::INVALID_FILE) return;
        start_over(f);
    }
    if (platform::file_size(f.file) < f.offset || !same_tail(f)) {
        platform::seek_file(f.file, 0);
        start_over(f);
    }
    read_on(f, take);
}

}  // namespace

std::vector<followed> records_of(const std::vector<const char*>& paths) {
    std::vector<followed> records;
    for (const char* path : paths) {
        followed f;
        f.path = path;
        f.station = page::record_station(path);
        records.push_back(std::move(f));
    }
    return records;
}

void read_last_day(std::vector<followed>& records, long long since_ms, const line_taker& take) {
    for (followed& f : records) {
        std::string reason;
        f.file = platform::open_read(f.path.c_str(), &reason);
        if (f.file == platform::INVALID_FILE) continue;
        f.offset = platform::file_size(f.file);
        page::read_history(f.file, f.offset, since_ms, [&](std::string_view line) { take(f.station, line); });
        platform::seek_file(f.file, f.offset);
    }
}

void follow(std::vector<followed>& records, const line_taker& take) {
    for (followed& f : records) follow_one(f, take);
}

}  // namespace dashboard
