#pragma once
// Settings an operator changes are written to config.json at once: a crash or kill -9 right after the change must
// not take it back. Each store sets the key (creating its path) and saves the whole document (temporary file, fsync,
// rename); a save that fails is logged at level 1 under the caller's tag and answered false, and the value stays
// set for this session.
#include <cstdint>
#include <string>

class zorb_local_config_json;

namespace core {

// The integer at the path of config.json; the fallback without a configuration or when the key is absent.
int64_t stored_int(const std::string& path, int64_t fallback);
// The JSON boolean at the path; the fallback without a configuration or when the key is absent or not a boolean.
bool stored_bool(const std::string& path, bool fallback);
// The text at the path; the fallback without a configuration or when the key is absent or not a text.
std::string stored_text(const std::string& path, const std::string& fallback);

bool store_bool(const std::string& path, bool value, const char* tag);
bool store_int(const std::string& path, int value, const char* tag);
bool store_int64(const std::string& path, int64_t value, const char* tag);
bool store_text(const std::string& path, const std::string& value, const char* tag);

// Saves the document after the caller set one or more values in it (`what` names them in the failure line).
bool save_after(zorb_local_config_json& local, const std::string& what, const char* tag);

}  // namespace core
