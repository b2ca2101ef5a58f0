// The engine's time texts and trace flushing, swapped in when the engine is
// built (cmake/rtklib.cmake). The engine formats calendar times through
// sprintf and flushes its trace file after every line. These give the same
// bytes through exact formatting and leave the trace file to stdio's buffer
// until it is closed.
#include "fast_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Writes v (integral, 0 <= v < 1e9) in decimal, zero-padded to width; what
// "%0{width}.0f" gives for such a value. The end of the text.
char* put_integral(char* out, double v, int width) {
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<long>(v));
    (void)ec;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad)
        *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(end - digits));
    return out + (end - digits);
}

bool plain_integral(double v) {
    return v >= 0.0 && v < 1e9 && v == std::floor(v);
}

}  // namespace

extern "C" {

char* rtklib_fast_time2str(gtime_t t, char* s, int n) {
    // The engine's own steps: clamp the decimals, carry a second that would
    // round up to 60, then the calendar.
    if (n < 0) {
        n = 0;
    } else if (n > 12) {
        n = 12;
    }
    if (1.0 - t.sec < 0.5 / std::pow(10.0, n)) {
        t.time++;
        t.sec = 0.0;
    }
    double ep[6];
    time2epoch(t, ep);
    const int width = n <= 0 ? 2 : n + 3;
    const int decimals = n <= 0 ? 0 : n;

    bool plain = ep[5] >= 0.0 && !std::signbit(ep[5]) && ep[5] < 1e9;
    for (int i = 0; i < 5; ++i)
        plain = plain && plain_integral(ep[i]);
    if (!plain) {
        // Negative, huge or broken calendars: glibc itself, as the engine has it.
        std::snprintf(s, 40, "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f", ep[0], ep[1], ep[2],
                      ep[3], ep[4], width, decimals, ep[5]);
        return s;
    }
    char* p = put_integral(s, ep[0], 4);
    *p++ = '/';
    p = put_integral(p, ep[1], 2);
    *p++ = '/';
    p = put_integral(p, ep[2], 2);
    *p++ = ' ';
    p = put_integral(p, ep[3], 2);
    *p++ = ':';
    p = put_integral(p, ep[4], 2);
    *p++ = ':';
    // Correctly rounded, an exact tie to even: glibc's printf in the default
    // rounding mode, the only one the engine runs in.
    char sec[48];
    auto [end, ec] =
        std::to_chars(sec, sec + sizeof sec, ep[5], std::chars_format::fixed, decimals);
    (void)ec;
    for (int pad = width - static_cast<int>(end - sec); pad > 0; --pad)
        *p++ = '0';
    std::memcpy(p, sec, static_cast<std::size_t>(end - sec));
    p[end - sec] = '\0';
    return s;
}

int rtklib_trace_fflush(FILE* stream) {
    // The trace falls back to stderr when its file cannot be opened; that one
    // is unbuffered and keeps its order with the engine's other messages.
    return stream == stderr ? std::fflush(stream) : 0;
}

}  // extern "C"
