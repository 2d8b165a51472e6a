#pragma once
// The trading views' layout flags in config.json. Only a JSON boolean counts: a missing key, another type (1,
// "true") or no configuration loaded yet reads as the default. A write changes the document in memory only; the
// configuration handler writes the file when it saves the document.
namespace core::trading {

bool cfg_bool(const char* path, bool def);
void cfg_set_bool(const char* path, bool value);

}  // namespace core::trading
