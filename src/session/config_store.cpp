/*
 * Reads and writes single settings of the open configuration by path. The reads fall back to the
 * caller's value when no configuration is open. The typed writers differ just in the setter they
 * pass to the store template, which finds the configuration, applies the setter and ends in
 * save_after. Callers that set several values themselves can call save_after once at the end
 * instead.
 */
#include "src/session/config_store.h"

#include <memory>

#include "src/config/_config_json.h"
#include "src/core/zorbex_log.h"
#include "src/session/app.h"

namespace core {

namespace {

// Sets through `set`, then saves; false without a configuration or when the key or the file could not be written.
template <class Set>
bool store(const std::string& path, const char* tag, Set set) {
    // The shared pointer keeps the handler alive while the raw pointer to its local configuration
    // is in use; the stored_ readers hold it for the same reason.
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    zorb_local_config_json* local = config ? config->local() : nullptr;
    if (!local) {
        zorbex_log::printa(vlx_app::main(), 1, tag, true, "[CONFIG] %s not stored: no configuration is open", path);
        return false;
    }
    // A failed set returns before the save, so the file is not rewritten for a value that was not
    // taken.
    if (!set(*local, gtstring<char>(path))) {
        zorbex_log::printa(vlx_app::main(), 1, tag, true, "[CONFIG] %s could not be set in config.json", path);
        return false;
    }
    return save_after(*local, path, tag);
}

}  // namespace

// False means the file was not written, not that the value was refused: nothing is rolled back, so
// memory and file differ until a later save succeeds.
bool save_after(zorb_local_config_json& local, const std::string& what, const char* tag) {
    if (!local.save_file(gtstring<char>(), gtstring<char>(), true)) {
        zorbex_log::printa(vlx_app::main(), 1, tag, true,
                           "[CONFIG] config.json could not be saved after %s changed - the change holds only until "
                           "the copier stops",
                           what);
        return false;
    }
    return true;
}

int64_t stored_int(const std::string& path, int64_t fallback) {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    const zorb_local_config_json* local = config ? config->local() : nullptr;
    return local ? local->get_int64(path.c_str(), fallback) : fallback;
}

bool stored_bool(const std::string& path, bool fallback) {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    const zorb_local_config_json* local = config ? config->local() : nullptr;
    return local ? local->get_bool(path.c_str(), fallback) : fallback;
}

// The fallback is returned directly without a configuration, and otherwise passed to the lookup,
// so both cases give the same default.
std::string stored_text(const std::string& path, const std::string& fallback) {
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    const zorb_local_config_json* local = config ? config->local() : nullptr;
    return local ? local->get_str(path.c_str(), gtstring<char>(fallback)).str() : fallback;
}

bool store_bool(const std::string& path, bool value, const char* tag) {
    return store(path, tag,
                 [value](zorb_local_config_json& c, const gtstring<char>& p) { return c.set_bool(p, value, true); });
}

bool store_int(const std::string& path, int value, const char* tag) {
    return store(path, tag,
                 [value](zorb_local_config_json& c, const gtstring<char>& p) { return c.set_int(p, value, true); });
}

bool store_int64(const std::string& path, int64_t value, const char* tag) {
    return store(path, tag,
                 [value](zorb_local_config_json& c, const gtstring<char>& p) { return c.set_int64(p, value, true); });
}

bool store_text(const std::string& path, const std::string& value, const char* tag) {
    // Capturing the text by reference is enough because store runs the setter before it returns.
    return store(path, tag, [&value](zorb_local_config_json& c, const gtstring<char>& p) {
        return c.set_str(p, gtstring<char>(value), true);
    });
}

}  // namespace core
