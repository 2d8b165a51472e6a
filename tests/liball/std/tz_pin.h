#pragma once
// Pins the process's time zone to a POSIX TZ string for one test and restores the previous setting afterwards.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class tz_pin {
public:
    explicit tz_pin(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~tz_pin() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    tz_pin(const tz_pin&) = delete;
    tz_pin& operator=(const tz_pin&) = delete;

private:
    std::optional<std::string> old_;
};

inline constexpr const char* tz_berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
