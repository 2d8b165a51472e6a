// Handles, colours, error texts, number sets, IPv4 addresses and the time stamp of the older routines.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "liball/std/legacy_routines.h"

bool FileHandleValid(void* handle) { return handle != nullptr && handle != reinterpret_cast<void*>(~uintptr_t{0}); }

void InvalidateFileHandle(void*& handle) { handle = reinterpret_cast<void*>(~uintptr_t{0}); }

uint32_t TuneBrightness(uint32_t colour, double power) {
    if (power <= 0) return 0;
    if ((colour & 0xFFFFFFu) == 0) return 0x010101u;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double raised = std::pow(static_cast<double>((colour >> shift) & 0xFFu), power);
        // Compared before the cast: a raised value far beyond int would be undefined to convert.
        const uint32_t channel = raised >= 255.0 ? 255u : raised < 1.0 ? 0u : static_cast<uint32_t>(raised);
        out |= channel << shift;
    }
    return out;
}

qv_mfc_str GetLastErrorString(const unsigned int& code) {
    char buffer[256];
    // The GNU form answers a pointer that may or may not be the buffer; it never shares one between threads.
    const char* description = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    return qv_mfc_str(description ? description : "");
}

int getlong(const std::set<int>& values, int start) {
    int candidate = start;
    for (auto it = values.lower_bound(start); it != values.end() && *it == candidate; ++it) {
        if (candidate == INT32_MAX) break;
        ++candidate;
    }
    return candidate;
}

bool dellong(std::set<int>& values, int value) { return values.erase(value) > 0; }

uint32_t String2IP(const qv_mfc_str& text) { return inet_addr(text.empty() ? "127.0.0.1" : text.c_str()); }

qv_mfc_str IP2String(const unsigned int& address) {
    in_addr a{};
    a.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = {};
    // The same dotted text as inet_ntoa, without its shared buffer.
    inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    return qv_mfc_str(buffer);
}

std::string GetTimeStamp(bool) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d:%02d:%03d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return buffer;
}
