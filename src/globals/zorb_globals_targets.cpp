/*
 * Loads, saves, deletes and looks up targets, keeping an in-memory list in step with the
 * configuration database. A save or delete goes to the database first; only when that succeeds is
 * the list changed and a core notification with the target's id sent. Loading replaces the whole
 * list and repairs or drops incomplete records on the way. Lookups read a snapshot of the list and
 * do not go to the database.
 */
#include <algorithm>

#include "src/core/core_events.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/dbinterface/zorbex_config_database.h"
#include "src/globals/zorb_globals.h"

namespace {

int id_of(const zorb_globals::target_ptr& t) { return t ? t->target_id : 0; }

}  // namespace

int zorb_globals::load_targets() {
    // Emptied before the checks, so a load that ends with -1 leaves no targets of an earlier load
    // behind.
    targets_.set({});
    auto db = config_db();
    if (!local() || !db) return -1;
    std::vector<target_ptr> loaded;
    const int result = db->load_targets(loaded);

    std::vector<target_ptr> kept;
    for (auto& t : loaded) {
        if (!t) continue;
        if (t->kind != zorbex_target::client_group && t->master_account.empty()) {
            db->delete_target(t->target_id);
            zorbex_log::printa(log_, 3, text("load_targets"), false,
                               "Removing incomplete target #%d (no master account - legacy auto-created)",
                               t->target_id);
            continue;
        }
        // Derived from the master account, so this has to follow the check above. The id stays in
        // memory even when it could not be stored.
        if (t->kind != zorbex_target::client_group && t->client_id == 0) {
            t->client_id = zorbex_target::default_client_id(t->master_account);
            const bool stored = db->save_target(t);
            routing::log_target_v(
                t->target_id, stored ? 2 : 1, "load_targets",
                "target #%d (%s): clientId %d %s - it is the one it has always used, now stored so it can "
                "never change under its standing orders",
                t->target_id, t->master_account.c_str(), t->client_id, stored ? "frozen" : "could NOT be stored");
        }
        kept.push_back(std::move(t));
    }
    targets_.set(std::move(kept));
    if (result >= 0)
        zorbex_log::printa(log_, 3, text("load_targets"), false, "Targets loaded from configuration database: %d",
                           result);
    // The database's own result: records dropped above are not subtracted, so the list can be
    // shorter.
    return result;
}

bool zorb_globals::save_target(target_ptr t) {
    if (!t || !local()) return false;
    // A simulated target counts as saved without touching the database, the list or the listeners.
    if (t->simulated) return true;
    auto db = config_db();
    if (!db || !db->save_target(t)) return false;
    targets_.change([&](std::vector<target_ptr>& v) {
        auto same =
            std::find_if(v.begin(), v.end(), [&](const target_ptr& e) { return e && e->target_id == t->target_id; });
        if (same != v.end()) {
            *same = t;
            return;
        }
        // Only a new id needs the sort: 2 added to 1, 3 gives 1, 2, 3. A replaced entry keeps its
        // place.
        v.push_back(t);
        std::stable_sort(v.begin(), v.end(),
                         [](const target_ptr& a, const target_ptr& b) { return id_of(a) < id_of(b); });
    });
    core::notify(2, t->target_id, 0);
    return true;
}

bool zorb_globals::delete_target(int target_id) {
    auto db = local() ? config_db() : nullptr;
    if (!db || !db->delete_target(target_id)) return false;
    targets_.change([&](std::vector<target_ptr>& v) {
        v.erase(std::remove_if(v.begin(), v.end(), [&](const target_ptr& e) { return e && e->target_id == target_id; }),
                v.end());
    });
    core::notify(2, target_id, 0);
    return true;
}

zorb_globals::target_ptr zorb_globals::target(int target_id) const {
    for (const auto& t : targets_.snapshot())
        if (t && t->target_id == target_id) return t;
    return nullptr;
}

zorb_globals::text zorb_globals::target_tag(int target_id) const {
    text tag;
    auto t = target(target_id);
    if (t && !t->master_account.empty()) tag.format_v("%d (%s)", target_id, t->master_account.c_str());
    else if (t && t->kind == zorbex_target::client_group) tag.format_v("%d (%s)", target_id, t->label.c_str());
    else tag.format_v("%d", target_id);
    return tag;
}

// The smallest free id from 1 up: with 1, 2 and 4 listed it is 3. Nothing is reserved, so a second
// call before the save gives the same id.
int zorb_globals::next_target_id() const {
    auto list = targets_.snapshot();
    int id = 1;
    while (std::any_of(list.begin(), list.end(), [&](const target_ptr& t) { return t && t->target_id == id; })) ++id;
    return id;
}
