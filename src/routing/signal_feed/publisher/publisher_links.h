#pragma once
// What the publisher needs of the layers above it: the sources (their kind, label and whether they run) and the
// settings of config.json. The session installs them; until then no source is found (no group offers a channel)
// and every setting reads its default.
#include <cstdint>
#include <functional>
#include <string>

namespace routing::signal_output {

// One source as the publisher sees it.
struct source_view {
    bool deleted = false;
    int kind = 0;  // 0 MetaTrader, 1 IBKR login, 2 Signal API, 3 received over the feed
    int mt_version = 0;
    std::string label;
    bool running = false;
    bool book_empty = true;
    // How often the source's position book was cleared since start (it registered and sent its book).
    uint32_t book_clears = 0;
};

struct publisher_links {
    // False when the registry of sources does not exist or holds no source with this signed id.
    std::function<bool(int64_t channel, source_view& out)> find_source;
    // Whether the registry of sources exists.
    std::function<bool()> has_registry;
    std::function<std::string(const char* key, const std::string& fallback)> text_setting;
    std::function<int64_t(const char* key, int64_t fallback)> int_setting;
    std::function<bool(const char* key, bool fallback)> bool_setting;
    // Sets the text and saves config.json at once; false when it could not be stored.
    std::function<bool(const char* key, const std::string& value)> store_text;
};

// Installing an empty set takes every piece away; safe while the publisher runs.
void set_links(publisher_links links);

}  // namespace routing::signal_output
