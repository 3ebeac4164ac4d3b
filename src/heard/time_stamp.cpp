#include "heard/time_stamp.h"

#include <cstring>

#include "output/local_time.h"

namespace heard {

namespace {

// The number in text[at, at + digits), or -1 when one of them is no digit.
int number(std::string_view text, std::size_t at, int digits) {
    int n = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<long long>(era) * 146097 + doe - 719468;
}

struct clock_time {
    int year, month, day, hour, minute, second;
};

bool leap_year(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int days_in_month(int y, int m) {
    constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap_year(y) ? 29 : DAYS[m - 1];
}

// "YYYY-MM-DD", then sep and "HH:MM" when with_time. A date or time that
// has the form but no place on the calendar or the clock (February 30th,
// 24:00) is told apart from one that has not even the form.
time_fault read_date_time(std::string_view text, char sep, bool with_time, clock_time* t) {
    if (text.size() < (with_time ? 16u : 10u) || text[4] != '-' || text[7] != '-') return time_fault::form;
    *t = {number(text, 0, 4), number(text, 5, 2), number(text, 8, 2), 0, 0, 0};
    if (with_time) {
        if (text[10] != sep || text[13] != ':') return time_fault::form;
        t->hour = number(text, 11, 2);
        t->minute = number(text, 14, 2);
    }
    if (t->year < 0 || t->month < 0 || t->day < 0 || t->hour < 0 || t->minute < 0) return time_fault::form;
    if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > days_in_month(t->year, t->month))
        return time_fault::no_such_day;
    return t->hour <= 23 && t->minute <= 59 ? time_fault::none : time_fault::no_such_time;
}

void write_local(const clock_time& t, char local[20]) {
    output::write_local_time({.year = t.year, .month = t.month, .day = t.day, .hour = t.hour, .minute = t.minute,
                              .second = t.second},
                             local);
    local[output::LOCAL_TIME_SIZE] = '\0';
}

}  // namespace

bool read_time_stamp(std::string_view text, time_stamp* t) {
    clock_time c;
    if (read_date_time(text, 'T', true, &c) != time_fault::none || text.size() < 20 || text[16] != ':') return false;
    // No clock this program runs on shows a second 60, leap second or not.
    c.second = number(text, 17, 2);
    if (c.second < 0 || c.second > 59) return false;
    std::size_t at = 19;
    int millisecond = 0;
    if (at < text.size() && text[at] == '.') {
        int digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3) millisecond = millisecond * 10 + (text[at] - '0');
        if (digits == 0) return false;
        for (; digits < 3; ++digits) millisecond *= 10;
    }
    int offset_minutes = 0;
    if (text.substr(at) == "Z") {
    } else if (text.size() == at + 6 && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        const int hours = number(text, at + 1, 2), minutes = number(text, at + 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return false;
        offset_minutes = (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes);
    } else {
        return false;
    }
    const long long seconds = days_from_civil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 +
                              c.second - offset_minutes * 60;
    t->instant_ms = seconds * 1000 + millisecond;
    write_local(c, t->local);
    return true;
}

time_fault read_since(std::string_view text, char local[20]) {
    clock_time c;
    const bool with_time = text.size() == 16;
    if (text.size() != 10 && !with_time) return time_fault::form;
    const time_fault fault = read_date_time(text, ' ', with_time, &c);
    if (fault == time_fault::none) write_local(c, local);
    return fault;
}

}  // namespace heard
