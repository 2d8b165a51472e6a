/*
 * Keeps six yes/no switches, described by a fixed table and stored as integers in the
 * configuration. The table supplies the texts and the key from which cfg_path builds the path.
 * Reading leans towards asking whenever the id or the stored value is unusable. Both writers go
 * through set_one, which changes the document in memory, and then save: set_enabled after its one
 * switch, set_all once after the loop.
 */
#include "src/session/confirm.h"

#include <memory>

#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/core/zorbex_log.h"
#include "src/session/app.h"
#include "src/session/config_store.h"

namespace confirm {

namespace {

// The id is used directly as the index, so each entry must stay at the position its id names. The
// size 6 is repeated in all and set_all, and the highest id 5 in the range checks, so a new entry
// has to change those too. Renaming a key moves its path, for example "/Confirm/delete_source",
// and a choice stored under the old name is no longer read.
constexpr entry table[6] = {
    {0, "delete_source", i18n::mark("Ask before deleting a source"),
     i18n::mark("A source, its ident token and all of its connectors are removed.")},
    {1, "delete_target", i18n::mark("Ask before deleting a target"),
     i18n::mark("A broker connection and all of its connectors are removed.")},
    {2, "all_sources_off", i18n::mark("Ask before switching ALL sources off"),
     i18n::mark("Every connected expert advisor is dropped at once.")},
    {3, "all_targets_off", i18n::mark("Ask before switching ALL targets off"),
     i18n::mark("Every broker connection is disconnected at once.")},
    {4, "all_connectors_off", i18n::mark("Ask before switching ALL connectors off"),
     i18n::mark("Nothing is copied any more until they are switched back on.")},
    {5, "edit_shared_mapping", i18n::mark("Ask before editing a mapping table another connector uses"),
     i18n::mark("The change reaches every connector that uses the table.")},
};

// Sets the switch in the document and logs it; false when it could not be set.
bool set_one(zorb_local_config_json& local, int id, bool on) {
    // Indexes the table without a range check; callers pass 0 to 5.
    const entry& e = table[id];
    if (!local.set_int(gtstring<char>(detail::cfg_path(e)), on ? 1 : 0, true)) return false;
    zorbex_log::printa(vlx_app::main(), 3, "set_enabled", true, "confirmation '%s' switched %s", e.label,
                       on ? "ON" : "OFF");
    return true;
}

}  // namespace

namespace detail {
std::string cfg_path(const entry& e) { return std::string("/Confirm/") + e.key; }
}  // namespace detail

const entry* all(int* count) {
    if (count) *count = 6;
    return table;
}

bool enabled(int id) {
    if (id < 0 || id > 5) return true;
    std::shared_ptr<config_handler> holder;
    const zorb_local_config_json* local = core::local_config(holder);
    if (!local) return true;
    const gtstring<char> path(detail::cfg_path(table[id]));
    // A hand-written boolean is no switch: it reads as the default, on.
    if (!local->is_int(path)) return true;
    return local->get_int(path, 1) != 0;
}

bool set_enabled(int id, bool on) {
    if (id < 0 || id > 5) return false;
    std::shared_ptr<config_handler> holder;
    zorb_local_config_json* local = core::local_config(holder);
    // When the switch could not be set the save is skipped, as the document has nothing new to
    // write.
    if (!local || !set_one(*local, id, on)) return false;
    return core::save_after(*local, detail::cfg_path(table[id]), "set_enabled");
}

bool set_all(bool on) {
    std::shared_ptr<config_handler> holder;
    zorb_local_config_json* local = core::local_config(holder);
    if (!local) return false;
    bool changed = false;
    bool all_set = true;
    for (int id = 0; id < 6; ++id) {
        const bool set = set_one(*local, id, on);
        changed = changed || set;
        all_set = all_set && set;
    }
    // Saves when at least one switch was set, even if others failed. With five set and one
    // refused, the five are saved and the answer is still false; with none set there is no save.
    return (!changed || core::save_after(*local, "/Confirm", "set_all")) && all_set;
}

}  // namespace confirm
