#include <time.h>

#include <cerrno>

#include "platform/platform.h"

namespace platform {

long long clock_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

wall_time local_time_now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A burst of reports falls within one second: the calendar is worked
    // out once for it, once per thread (the page's server asks too).
    static thread_local time_t last_second = -1;
    static thread_local tm t{};
    if (now.tv_sec != last_second) {
        localtime_r(&now.tv_sec, &t);
        last_second = now.tv_sec;
    }
    return {t.tm_year + 1900, t.tm_mon + 1,  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
            static_cast<int>(now.tv_nsec / 1000000), static_cast<int>(t.tm_gmtoff / 60)};
}

}  // namespace platform
