#include <windows.h>

#include "platform/platform.h"

namespace platform {

long long clock_ms() { return static_cast<long long>(GetTickCount64()); }

void sleep_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

wall_time local_time_now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    // The offset in force now, summer time included, from the system's
    // time-zone information.
    TIME_ZONE_INFORMATION zone;
    const DWORD which = GetTimeZoneInformation(&zone);
    LONG bias = zone.Bias;
    if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    else if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, static_cast<int>(-bias)};
}

}  // namespace platform
