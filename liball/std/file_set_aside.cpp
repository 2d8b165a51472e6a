/*
 * Moves a path to a time-stamped name in its own folder by probing numbered candidates and
 * renaming to the first free one; failure gives an empty text, with the reason in error if
 * supplied.
 */
#include "liball/std/file_set_aside.h"

#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

gtstring<char> set_file_aside(const gtstring<char>& path, gtstring<char>* error) {
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::symlink_status(path.str(), ec))) {
        if (error) *error = gtstring<char>("nothing to set aside");
        return gtstring<char>();
    }
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = path.str() + ".broken-" + stamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        // The probe is needed because rename would silently replace an existing file. Not
        // following links makes a dangling link count as taken.
        if (fs::exists(fs::symlink_status(candidate, ec)) || (ec && ec != std::errc::no_such_file_or_directory))
            continue;
        fs::rename(path.str(), candidate, ec);
        if (!ec) return gtstring<char>(candidate);
        if (error) *error = gtstring<char>(ec.message());
        return gtstring<char>();
    }
    if (error) *error = gtstring<char>("no free name");
    return gtstring<char>();
}
