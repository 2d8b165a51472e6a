#pragma once
// Sets or unsets environment variables for one test and puts the old values back afterwards; also clears
// the kept roots and the data-root override, so every test resolves its folders afresh.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "src/config/qvpaths.h"

namespace vlx_test {

class env_guard {
public:
    env_guard() { fresh_roots(); }
    ~env_guard() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        fresh_roots();
    }
    env_guard(const env_guard&) = delete;
    env_guard& operator=(const env_guard&) = delete;

    // nullptr unsets the variable.
    void set(const std::string& name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }

    // Points every root into one folder, the way --datadir does.
    static void fresh_roots() {
        qvpaths::set_data_root(gtstring<char>());
        qvpaths::detail::reset_caches();
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vlx_test
