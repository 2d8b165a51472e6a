// signal_output.db and the access keys: opening and closing the publisher, issuing, listing, switching and deleting
// keys. Core thread; every value reaches SQL bound.
#include <charconv>
#include <utility>

#include "liball/std/sqlite_statement.h"
#include "src/config/i18n.h"
#include "src/config/platform.h"
#include "src/config/tls_identity.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/run_globals.h"
#include "src/routing/signal_feed/access_key.h"
#include "src/routing/signal_feed/publisher/key_secret.h"
#include "src/routing/signal_feed/publisher/publisher_internal.h"
#include "src/routing/signal_feed/publisher/publisher_state.h"
#include "src/routing/source_names.h"

namespace routing::signal_output {
namespace {

// Created when missing; the column ALTERs fail harmlessly on a file that has them already.
const char* const k_schema[] = {
    "CREATE TABLE IF NOT EXISTS keys ( key_id INTEGER PRIMARY KEY, customer TEXT NOT NULL, channels TEXT, "
    "secret_hash TEXT NOT NULL, enabled INTEGER NOT NULL DEFAULT 1, created_ms INTEGER);",
    "ALTER TABLE keys ADD COLUMN target_id INTEGER DEFAULT 0",
    "ALTER TABLE keys ADD COLUMN order_id TEXT DEFAULT ''",
    "ALTER TABLE keys ADD COLUMN email TEXT DEFAULT ''",
    "ALTER TABLE keys ADD COLUMN language TEXT DEFAULT ''",
    "ALTER TABLE keys ADD COLUMN mailed INTEGER DEFAULT 1",
    "CREATE TABLE IF NOT EXISTS draining (target_id INTEGER NOT NULL, channel INTEGER NOT NULL, PRIMARY KEY "
    "(target_id, channel));",
};

// Signed decimal ids separated by commas; anything that does not read as one 64-bit number is left out.
std::vector<int64_t> parse_channels(const std::string& text) {
    std::vector<int64_t> out;
    std::string number;
    // The added comma closes the last number, which would otherwise never be read. In "12, -5,,7-"
    // the space is skipped, 12 and -5 are kept, the empty piece yields nothing, and "7-" is
    // dropped because from_chars stops before its minus sign.
    for (char c : text + ",") {
        if ((c >= '0' && c <= '9') || c == '-') {
            number.push_back(c);
        } else if (c == ',') {
            int64_t v = 0;
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
            if (!number.empty() && ec == std::errc() && end == number.data() + number.size()) out.push_back(v);
            number.clear();
        }
    }
    return out;
}

// Rebuilds the in-memory keys from the table and returns false when the query cannot be prepared,
// for instance because a column is missing. The numeric indexes below follow the column order of
// the SELECT, so both have to change together. The IFNULLs give a null column the same value as
// its default in the schema; a null mailed therefore counts as already mailed.
bool load_keys(state& s) {
    s.keys.clear();
    auto st = s.store.select(
        "SELECT key_id,customer,channels,secret_hash,enabled,created_ms,IFNULL(target_id,0),IFNULL(order_id,''),"
        "IFNULL(email,''),IFNULL(language,''),IFNULL(mailed,1) FROM keys");
    if (!st || !st->prepared()) return false;
    // 100 is SQLite's code for "a row is ready"; any other result ends the loop.
    while (st->step() == 100) {
        key_rec k;
        k.key_id = static_cast<uint64_t>(st->int64(0));
        k.customer = st->text(1).str();
        k.channels = parse_channels(st->text(2).str());
        k.secret_hash = st->text(3).str();
        k.enabled = st->int64(4) != 0;
        k.created_ms = st->int64(5);
        k.target_id = st->int32(6);
        k.order_id = st->text(7).str();
        k.email = st->text(8).str();
        k.language = st->text(9).str();
        k.mailed = st->int64(10) != 0;
        s.keys[k.key_id] = std::move(k);
    }
    return true;
}

void load_draining(state& s) {
    // The rows are collected first so that the state mutex is not held during the SQL.
    std::vector<pair_key> rows;
    if (auto st = s.store.select("SELECT target_id,channel FROM draining"))
        while (st->step() == 100) rows.emplace_back(st->int32(0), st->int64(1));
    std::lock_guard<std::mutex> hold(s.mutex);
    for (const pair_key& p : rows) {
        s.draining.insert(p);
        // Marking the pair as restored as well makes drained_pairs wait for the source's first
        // book since the start; otherwise the empty book right after a restart would end the
        // draining at once.
        s.restored.insert(p);
        zorbex_log::printa(core::main_log(), 2, "open", true,
                           "[SIGOUT] source %lld still drains in group %d (from the last run) - its closes and "
                           "stop/target changes go there until it is flat",
                           static_cast<long long>(p.second), p.first);
    }
}

bool bad_customer(const std::string& name) {
    // The limit counts bytes, not characters: 64 pass and 65 are refused, so a name with accented
    // UTF-8 letters reaches it sooner.
    if (name.empty() || name.size() > 64) return true;
    // Taken as unsigned, because bytes of 0x80 and above would be negative in a signed char and be
    // refused as control characters.
    for (unsigned char c : name)
        if (c == '"' || c == '\'' || c == '\\' || c < 0x20) return true;
    return false;
}

// One above the highest id in memory, but at least 1000: no keys gives 1000, a highest id of 7
// also gives 1000, and 1004 gives 1005. This relies on s.keys being ordered by id and fully
// loaded.
uint64_t next_key_id(const state& s) {
    uint64_t id = 1000;
    if (!s.keys.empty() && s.keys.rbegin()->first >= 1000) id = s.keys.rbegin()->first + 1;
    return id;
}

// Copies only the key_row part of the record; whatever key_rec adds to it stays behind.
key_row row_of(const key_rec& k) { return static_cast<const key_row&>(k); }

}  // namespace

// Succeeds only when the keys table exists and its keys could be read; a failure after the store
// was opened closes it again, so that a later call can start afresh. Calling it while open returns
// true without reloading anything.
bool open(const std::string& path) {
    state& s = the_state();
    {
        std::lock_guard<std::mutex> hold(s.mutex);
        // Set ahead of the check below, so a call on an already open store renews the epoch too.
        s.epoch = static_cast<uint64_t>(now_ms());
    }
    if (s.open) return true;
    // The file holds the keys' hashes and the customers' e-mail addresses.
    if (!platform::make_private_file(path)) return false;
    if (s.store.open(path, 4096, 0) != 0) return false;
    s.store.auto_close_limit = -1;
    if (s.store.execute(k_schema[0], false, true, 4) != 0) {
        s.store.close();
        return false;
    }
    // Results are ignored here, but a column that is really absent still stops the opening: the
    // SELECT in load_keys names it and cannot be prepared.
    for (std::size_t i = 1; i < std::size(k_schema); ++i) s.store.execute(k_schema[i], false, false, 4);
    if (!load_keys(s)) {
        s.store.close();
        return false;
    }
    s.open = true;
    load_draining(s);
    return true;
}

void close() {
    state& s = the_state();
    // The endpoint is taken away before the records of its receivers are cleared. The draining
    // pairs in memory are not touched here.
    set_endpoint(nullptr);
    s.keys.clear();
    s.receivers.clear();
    if (s.open) s.store.close();
    s.open = false;
}

// Returns the formatted key, or an empty text with the reason in error. The secret leaves only
// through this return value, since the table and the record in memory get its hash; a lost key
// cannot be shown again and has to be replaced by a new one. Every precondition is checked before
// the secret is drawn, so a refused call leaves no row behind.
std::string create_key(const std::string& customer, int32_t target_id, std::string& error, const key_order* order) {
    state& s = the_state();
    error.clear();
    if (!s.open) {
        error = i18n::mark("the access-key record is not open");
        return {};
    }
    zorb_globals* g = routing::run_globals();
    const zorb_globals::target_ptr target = g ? g->target(target_id) : nullptr;
    if (!target || target->kind != zorbex_target::client_group) {
        error = i18n::mark("no such Client Mode target");
        return {};
    }
    // The checks and the stored record use the normalized name, not the text as it was typed.
    const std::string name = routing::source_names::normalize(customer);
    if (bad_customer(name)) {
        error = i18n::mark("the customer name is empty, too long or contains a quote or backslash");
        return {};
    }
    access_key::key k;
    k.host = text_setting("/SignalOutput/public_host", "");
    k.port = static_cast<int32_t>(int_setting("/MTConnection/RemotePort", 29497));
    if (k.host.empty()) {
        error = i18n::mark("no public address: Settings > Signal Output, the address customers reach this copier at");
        return {};
    }
    k.pin = tls_identity::public_key_pin();
    if (k.pin.empty()) {
        error = i18n::mark("the remote port has no TLS identity yet - switch the remote port on first");
        return {};
    }
    if (!draw_secret(k.secret)) {
        error = i18n::mark("no secure random number available");
        return {};
    }
    k.key_id = next_key_id(s);

    key_rec r;
    r.key_id = k.key_id;
    r.customer = name;
    r.target_id = target_id;
    r.enabled = true;
    r.created_ms = now_ms();
    r.secret_hash = sha256_hex(k.secret);
    if (order) {
        r.order_id = order->order_id;
        r.email = order->email;
        r.language = order->language;
        // An order that still has to be mailed starts as not mailed, until set_key_mailed records
        // it. Without an order the record keeps its default.
        r.mailed = !order->to_mail;
    }
    // An empty hash ends the test before the INSERT runs, so a key that could never match is not
    // stored.
    if (r.secret_hash.empty() ||
        s.store.execute_bound("INSERT INTO keys (key_id,customer,channels,secret_hash,enabled,created_ms,target_id,"
                              "order_id,email,language,mailed) VALUES (?,?,'',?,1,?,?,?,?,?,?)",
                              {static_cast<int64_t>(r.key_id), r.customer, r.secret_hash, r.created_ms, r.target_id,
                               r.order_id, r.email, r.language, r.mailed}) != 0) {
        error = i18n::mark("the access key could not be stored");
        return {};
    }
    // Entered in memory only after the row is written, so that a key which works now also exists
    // after a restart.
    s.keys[r.key_id] = r;
    zorbex_log::printa(core::main_log(), 3, "create_key", true, "[SIGOUT] access key %llu created for '%s' in group %s",
                       static_cast<unsigned long long>(r.key_id), r.customer, g->target_tag(target_id).str());
    return access_key::format(k);
}

std::vector<key_row> keys() {
    std::vector<key_row> out;
    for (const auto& [id, k] : the_state().keys) out.push_back(row_of(k));
    return out;
}

// False for an unknown id or a failed UPDATE; in both cases the flag in memory stays as it was, in
// step with the table.
bool set_key_mailed(uint64_t key_id) {
    state& s = the_state();
    auto it = s.keys.find(key_id);
    if (it == s.keys.end()) return false;
    if (s.store.execute_bound("UPDATE keys SET mailed=1 WHERE key_id=?", {static_cast<int64_t>(key_id)}) != 0)
        return false;
    it->second.mailed = true;
    return true;
}

bool set_key_enabled(uint64_t key_id, bool on) {
    state& s = the_state();
    auto it = s.keys.find(key_id);
    if (it == s.keys.end()) return false;
    if (s.store.execute_bound("UPDATE keys SET enabled=? WHERE key_id=?", {on ? 1 : 0, static_cast<int64_t>(key_id)}) !=
        0)
        return false;
    it->second.enabled = on;
    // Reached only once the table and the record both say off. When the UPDATE fails, the
    // receivers stay connected and the key stays on; switching a key on disconnects nobody.
    if (!on) drop_key_receivers(key_id);
    return true;
}

bool delete_key(uint64_t key_id) {
    state& s = the_state();
    auto it = s.keys.find(key_id);
    if (it == s.keys.end()) return false;
    // The row goes first: if that fails, the record and its receivers stay as they are and the
    // call can be repeated.
    if (s.store.execute_bound("DELETE FROM keys WHERE key_id=?", {static_cast<int64_t>(key_id)}) != 0) return false;
    drop_key_receivers(key_id);
    s.keys.erase(key_id);
    return true;
}

// Deletes each key on its own, without a common transaction: if 2 of 5 fail, the other 3 stay
// deleted, the log says "2 of the 5" and the result is false. A group without keys gives true.
bool delete_keys_of(int32_t target_id) {
    state& s = the_state();
    if (!s.open) {
        zorbex_log::printa(core::main_log(), 1, "delete_keys_of", true,
                           "[SIGOUT] the access keys of group %d cannot be deleted - the access-key record is not open",
                           target_id);
        return false;
    }
    // The ids are copied first because delete_key erases from s.keys, which would invalidate the
    // iterator of a loop running over it.
    std::vector<uint64_t> ids;
    for (const auto& [id, k] : s.keys)
        if (k.target_id == target_id) ids.push_back(id);
    int left = 0;
    for (uint64_t id : ids)
        if (!delete_key(id)) ++left;
    if (left != 0) {
        zorbex_log::printa(core::main_log(), 1, "delete_keys_of", true,
                           "[SIGOUT] %d of the %d access key(s) of group %d could not be deleted - they still work",
                           left, static_cast<int>(ids.size()), target_id);
        return false;
    }
    if (!ids.empty())
        zorbex_log::printa(core::main_log(), 3, "delete_keys_of", true,
                           "[SIGOUT] %d access key(s) of group %d deleted with it", static_cast<int>(ids.size()),
                           target_id);
    return true;
}

// Lists the receivers whose greeting was accepted, without asking whether they are still
// connected; the counts below leave out disconnected ones.
std::vector<receiver_row> receivers() {
    std::vector<receiver_row> out;
    for (const auto& [conn, r] : the_state().receivers)
        if (r.welcomed) out.push_back(static_cast<const receiver_row&>(r));
    return out;
}

// Reads the total that recount_subscribers stored last, under the same mutex, instead of walking
// the receivers; a new or lost connection shows only after the next recount.
int receivers_connected() {
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    return s.connected_count;
}

int clients(int32_t target_id) {
    state& s = the_state();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto it = s.subscribers.find(target_id);
    // The recount enters only groups with at least one connected receiver, so a missing entry
    // means 0.
    return it == s.subscribers.end() ? 0 : it->second;
}

}  // namespace routing::signal_output
