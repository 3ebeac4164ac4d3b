/*
 * Turns a Windows-style serial port path into a POSIX device path. \\.\COMn becomes the Wine
 * dosdevices link for comn when that link exists, otherwise /dev/ttyS(n-1), and a path outside the
 * device namespace is copied unchanged. The result must fit the caller's buffer, or false is
 * returned.
 */
#include "platform/linux/com_ports.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::posix {

namespace {

constexpr char PREFIX[] = "\\\\.\\COM";  // its first 4: the device namespace

bool port_number_of(const char* device_path, long* number) {
    if (std::strncmp(device_path, PREFIX, sizeof PREFIX - 1) != 0) return false;
    const char* digits = device_path + sizeof PREFIX - 1;
    // A first digit of 1 to 9 keeps COM0 and signs out, so number - 1 is never negative; trailing
    // characters such as COM3x fail on *end.
    if (*digits < '1' || *digits > '9') return false;  // 0, signs, leading zeros
    char* end;
    *number = std::strtol(digits, &end, 10);
    return *end == '\0';
}

}  // namespace

bool com_device(const char* device_path, char* device, std::size_t size) {
    if (std::strncmp(device_path, PREFIX, 4) != 0) {
        const int n = std::snprintf(device, size, "%s", device_path);
        return n > 0 && static_cast<std::size_t>(n) < size;
    }
    long number;
    if (!port_number_of(device_path, &number)) return false;

    // A link path too long for this buffer fails the size check below and falls back to the
    // /dev/ttyS name.
    char link[4096];
    const char* wine_prefix = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    int n = -1;
    if (wine_prefix && *wine_prefix)
        n = std::snprintf(link, sizeof link, "%s/dosdevices/com%ld", wine_prefix, number);
    else if (home && *home)
        n = std::snprintf(link, sizeof link, "%s/.wine/dosdevices/com%ld", home, number);
    struct stat st;
    // lstat rather than stat: the link counts as present even when its target is missing.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof link && lstat(link, &st) == 0) {
        // Opening the link opens what it points to.
        n = std::snprintf(device, size, "%s", link);
    } else {
        // Serial devices count from zero, so COM1 becomes /dev/ttyS0.
        n = std::snprintf(device, size, "/dev/ttyS%ld", number - 1);
    }
    return n > 0 && static_cast<std::size_t>(n) < size;
}

}  // namespace platform::posix
