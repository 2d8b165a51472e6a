#include "src/session/house_actions.h"

#include <memory>

#include "src/config/_config_json.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/house_settings.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/on_core.h"

namespace core::actions {

namespace {

// One house rule: its key and default, and how its setter reports the change.
struct rule {
    const char* path;
    bool fallback;
    const char* tag;
    int level;
    const char* line;  // one %s: the word of the new state
    const char* word_on;
    const char* word_off;
};

constexpr rule ignore_sltp{"/CommonOrder/ignoreTPSL",
                           false,
                           "set_house_ignore_sltp",
                           3,
                           "[COPY] house setting: stop loss / take profit are %s for every route that follows it",
                           "NOT copied",
                           "copied"};
constexpr rule fill_to_market{"/CommonOrder/fillToMarket",
                              false,
                              "set_house_fill_to_market",
                              3,
                              "[COPY] house setting: when a TWS source's resting order fills, its copy %s",
                              "is turned into a MARKET order for its whole open size",
                              "keeps resting at the target"};
constexpr rule copy_new_entries{
    "/CommonOrder/copyNewEntries",
    true,
    "set_house_copy_new_entries",
    2,
    "[COPY] house setting: new entries are %s - stops, modifies, closes and cancels are copied either way",
    "copied",
    "NOT copied"};
constexpr rule copy_reversal{"/CommonOrder/copyReversal",
                             true,
                             "set_house_copy_reversal",
                             2,
                             "[COPY] house setting: a netting reversal (long to short in one deal) is %s",
                             "copied",
                             "NOT copied - the target keeps its old position"};
constexpr rule positions_only{"/CommonOrder/positionsOnly",
                              false,
                              "set_house_positions_only",
                              3,
                              "[COPY] house setting: %s for every route that follows it",
                              "only POSITION CHANGES are copied, pending orders are not",
                              "pending orders are copied"};
constexpr rule flatten_on_flat{"/Routing/flatten_on_flat",
                               false,
                               "set_flatten_on_flat_house",
                               3,
                               "[FLATTEN] flatten-on-flat switched %s for every target that follows the house setting",
                               "ON",
                               "off"};

// The routing run reads the rules at every event: the key's text is made once per rule, not for every read (a key
// this long took a heap block each time).
template <const rule& R>
bool read() {
    static const gtstring<char> path(R.path);
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    const zorb_local_config_json* local = config ? config->local() : nullptr;
    return local ? local->get_bool(path, R.fallback) : R.fallback;
}

bool set(const rule& r, bool on) {
    bool stored = false;
    on_core([&] {
        stored = store_bool(r.path, on, r.tag);
        // The line is a constant of this file with exactly one %s.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        zorbex_log::printa_v(vlx_app::main(), r.level, r.tag, true, r.line, on ? r.word_on : r.word_off);
#pragma GCC diagnostic pop
    });
    return stored;
}

}  // namespace

bool house_ignore_sltp() { return read<ignore_sltp>(); }
bool house_fill_to_market() { return read<fill_to_market>(); }
bool house_copy_new_entries() { return read<copy_new_entries>(); }
bool house_copy_reversal() { return read<copy_reversal>(); }
bool house_positions_only() { return read<positions_only>(); }

bool set_house_ignore_sltp(bool on) { return set(ignore_sltp, on); }
bool set_house_fill_to_market(bool on) { return set(fill_to_market, on); }
bool set_house_copy_new_entries(bool on) { return set(copy_new_entries, on); }
bool set_house_copy_reversal(bool on) { return set(copy_reversal, on); }
bool set_house_positions_only(bool on) { return set(positions_only, on); }
bool set_flatten_on_flat_house(bool on) { return set(flatten_on_flat, on); }

void set_stacked_entry_ttl(int seconds) {
    on_core([&] {
        zorb_globals* globals = vlx_app::globals();
        if (globals && seconds >= 0) globals->stacked_entry_ttl = seconds;
    });
}

}  // namespace core::actions

namespace core {

namespace {

// The rules as this thread last read them, and what from: the routing run asks for them at every event, and reading
// the four keys cost it some 1.6k instructions each time. Every change of config.json made through its document (a
// setter, a store, a test hook, a reload) moves the document's change count, and another configuration is another
// handler: either way the rules are read anew.
struct read_rules {
    // The handler read from; held weakly, it still tells that handler from a new one at the same address.
    std::weak_ptr<config_handler> handler;
    uint64_t changes = 0;
    routing::house_settings rules;
};

routing::house_settings read_house_rules() {
    thread_local read_rules t_read;
    const std::shared_ptr<config_handler> config = vlx_app::get_config_handler();
    const zorb_local_config_json* local = config ? config->local() : nullptr;
    // Asked before the keys: a change after this read moves the count again, so nothing newer is missed.
    const uint64_t changes = local ? local->changes() : 0;
    const bool same_handler = !t_read.handler.owner_before(config) && !config.owner_before(t_read.handler);
    if (local && same_handler && t_read.changes == changes) return t_read.rules;
    routing::house_settings h;
    h.copy_new_entries = actions::house_copy_new_entries();
    h.ignore_sltp = actions::house_ignore_sltp();
    h.positions_only = actions::house_positions_only();
    h.copy_reversal = actions::house_copy_reversal();
    if (local) t_read = read_rules{config, changes, h};
    return h;
}

}  // namespace

void install_house_settings() { routing::set_house_settings_source(read_house_rules); }

void remove_house_settings() { routing::set_house_settings_source(nullptr); }

}  // namespace core
