#pragma once
// The house settings the routing engine reads once per run: the defaults every connector follows unless it
// overrides them. They belong to the operations layer, which installs where they are read from; until it does,
// the answer is the house defaults.
#include <functional>

namespace routing {

struct house_settings {
    bool copy_new_entries = true;
    bool ignore_sltp = false;
    bool positions_only = false;
    bool copy_reversal = true;
};

house_settings read_house_settings();

// Installing none puts the house defaults back. Safe while other threads read.
void set_house_settings_source(std::function<house_settings()> source);

}  // namespace routing
