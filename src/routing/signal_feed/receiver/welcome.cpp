// What a sender offers: each Welcome is compared with what the link offered before (the `offered` rows) and with
// the remote sources that exist for it; signals offered for the first time become sources without a connector, and
// the operator hears of new, returning and vanished signals. Also the one-shot probe of a key. Core thread, except
// probe. The link id comes from a third party's key and the names from the sender: SQL binds them, HTML escapes them.
#include <map>

#include "liball/std/one_line.h"
#include "liball/std/sqlite_statement.h"
#include "src/config/i18n.h"
#include "src/contracts/html_text.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/routing/signal_feed/receiver/receiver_state.h"
#include "src/routing/signal_feed/receiver/ws_conn.h"
#include "src/routing/signal_feed/vlx_signal.h"

namespace routing::signal_input {
namespace {

// The channels the link offered before; `any` when it had a row at all (channel 0 marks a Welcome with none).
std::set<uint64_t> known_channels(const std::string& link, bool& any) {
    // With the store closed the result is empty and `any` is false, so on_welcome treats the link
    // as one it has not met before.
    std::set<uint64_t> out;
    any = false;
    if (!stand_open()) return out;
    if (auto st = ST().db.select_bound("SELECT channel FROM offered WHERE link=?", {link}))
        while (st->step() == 100) {
            // 100 is SQLite's "row ready" code; any other result, an error included, ends the
            // loop. `any` is set before channel 0 is dropped below, so an earlier Welcome without
            // channels gives an empty set with `any` true.
            any = true;
            // Channel ids are unsigned 64-bit but SQLite integers are signed. An id of 2^63 or
            // more is stored as a negative number, and this cast turns it back into the same id.
            out.insert(static_cast<uint64_t>(st->int64(0)));
        }
    out.erase(0);
    return out;
}

// Replaces all rows of the link in one transaction. `rc` carries the first failure: each later
// statement runs only while it is 0.
void offered_save(const std::string& link, const std::set<uint64_t>& channels) {
    if (!stand_open()) return;
    int rc = 0;
    {
        qv_sqlite::bulk_guard tx(ST().db, true);
        rc = tx.start_result();
        if (rc == 0) rc = tx.execute("DELETE FROM offered WHERE link=?", {link});
        // An empty offer is written as the single row 0. With no row at all the link would look
        // unknown next time, and signals that return would not be reported as back.
        const std::set<uint64_t> rows = channels.empty() ? std::set<uint64_t>{0} : channels;
        for (auto it = rows.begin(); rc == 0 && it != rows.end(); ++it)
            rc = tx.execute("INSERT INTO offered (link,channel) VALUES (?,?)", {link, static_cast<int64_t>(*it)});
        // The transaction is ended whatever happened before; its own result counts only if no
        // statement failed earlier.
        const int end = tx.finish();
        if (rc == 0) rc = end;
    }
    if (rc != 0)
        zorbex_log::printa(core::main_log(), 1, "offered_save", true,
                           "[SIGIN] what the sender offers could not be written");
}

// Entries hold names the sender chose, so each one is escaped here and callers pass them raw.
std::string html_list(const std::vector<std::string>& entries) {
    std::string out = "<ul>";
    for (const std::string& e : entries) out += "<li>" + html_escape(e) + "</li>";
    return out + "</ul>";
}

std::string part(const char* translated, const std::string& sender, const std::vector<std::string>& entries) {
    // The name is escaped before it is filled in, because the finished paragraph is treated as
    // markup from then on.
    const std::string name = html_escape(sender);
    return "<p>" + i18n::fill(translated, &name, 1) + "</p>" + html_list(entries);
}

// Builds one message out of up to three parts, leaving out empty ones. New and vanished signals
// also get a log line each, where one_line keeps a name from breaking the line; returning ones
// appear in the message only.
void announce(const std::string& sender, const std::vector<std::string>& added, const std::vector<std::string>& back,
              const std::vector<std::string>& gone) {
    std::string html;
    if (!added.empty()) {
        html += part(
            i18n::tr("'#1' now also sends these signals. They are new sources here and copy nothing until you switch "
                     "on a connector of them in the routing matrix:"),
            sender, added);
        for (const std::string& n : added)
            zorbex_log::printa(core::main_log(), 2, "on_welcome", true,
                               "[SIGIN] '%s' sends a new signal: %s - added as a source (no connector yet)",
                               qvstr::one_line(sender), qvstr::one_line(n));
    }
    if (!back.empty()) html += part(i18n::tr("'#1' sends these signals again:"), sender, back);
    if (!gone.empty()) {
        html +=
            part(i18n::tr("'#1' no longer sends these signals. Their sources stay here with what they hold; close or "
                          "delete them yourself when you want:"),
                 sender, gone);
        for (const std::string& n : gone)
            zorbex_log::printa(core::main_log(), 2, "on_welcome", true, "[SIGIN] '%s' no longer sends the signal %s",
                               qvstr::one_line(sender), qvstr::one_line(n));
    }
    core::notify_with(20, core::html_message{i18n::tr("Signals of your provider changed"), html, ""}, 0);
    core::notify(1, 0, 0);
}

}  // namespace

// Sorts channels by set difference. If {1,2} was known and {2,3} is offered, 2 is unchanged, 1 is
// gone, and 3 is either a returning signal (a source for it exists here) or one to add.
void on_welcome(const std::string& link, const vlx_signal::welcome& w) {
    std::set<uint64_t> offered_set;
    std::map<uint64_t, std::string> names;
    for (const vlx_signal::channel_info& c : w.channels) {
        // A channel id listed twice counts once, and the last name given for it is the one used.
        offered_set.insert(c.channel_id);
        names[c.channel_id] = c.name;
    }
    bool known_before = false;
    // The old offer has to be read before offered_save at the end overwrites it; afterwards
    // nothing would be left to compare with.
    const std::set<uint64_t> known = known_channels(link, known_before);

    std::map<uint64_t, std::string> sources;
    std::string key_text;
    const auto l = links();
    if (l->remote_sources)
        for (const remote_source& s : l->remote_sources()) {
            access_key::key k;
            // Keys differ in text but may name the same link, so the match is made on the parsed
            // key's link id. Sources whose key cannot be parsed are passed over.
            if (access_key::parse(s.remote_key, k) != access_key::result::ok || link_id(k) != link) continue;
            sources[channel_of(s.account)] = s.label;
            // Any source of this link supplies the key for adding further ones. If there is none,
            // `key_text` stays empty and no source is added below.
            key_text = s.remote_key;
        }

    std::vector<remote_pick> picks;
    std::vector<std::string> back, gone, added;
    for (uint64_t c : offered_set) {
        if (known.count(c)) continue;
        if (auto it = sources.find(c); it != sources.end()) {
            // On the first Welcome of a link, a source that already exists is no news, so it is
            // reported as back only when an earlier offer was on record.
            if (known_before) back.push_back(it->second);
            continue;
        }
        // The source name joins channel and sender: channel "Gold" from sender "Desk" becomes
        // "Gold (Desk)", and without a sender name just "Gold".
        picks.push_back({c, w.sender_name.empty() ? names[c] : names[c] + " (" + w.sender_name + ")"});
    }
    for (uint64_t c : known) {
        if (offered_set.count(c)) continue;
        auto it = sources.find(c);
        // A vanished channel is shown under its local source label, or as a number such as "#7" if
        // no source is held for it.
        gone.push_back(it != sources.end() ? it->second : "#" + std::to_string(c));
    }
    if (!picks.empty() && !key_text.empty()) {
        std::string error;
        if (l->add_remote_sources) l->add_remote_sources(key_text, w.sender_name, picks, error);
        else error = "remote sources cannot be added in this build";
        for (const remote_pick& p : picks) added.push_back(p.name);
        if (!error.empty())
            zorbex_log::printa(core::main_log(), 2, "on_welcome", true,
                               "[SIGIN] a signal of '%s' could not be added: %s", qvstr::one_line(w.sender_name),
                               qvstr::one_line(error));
    }
    offered_save(link, offered_set);
    if (!added.empty() || !back.empty() || !gone.empty()) announce(w.sender_name, added, back, gone);
}

// Records a set of channels as already offered, so the next Welcome is compared with it and does
// not count them as new. A key that cannot be parsed changes nothing.
void note_offered(const std::string& key_text, const std::vector<uint64_t>& channels) {
    access_key::key k;
    if (access_key::parse(key_text, k) != access_key::result::ok) return;
    offered_save(link_id(k), std::set<uint64_t>(channels.begin(), channels.end()));
}

bool probe(const std::string& key_text, std::string& sender_name, std::vector<offered>& out, std::string& error,
           int timeout_ms) {
    // Cleared first, so every failure below leaves the caller with an empty result and a text in
    // `error`.
    out.clear();
    sender_name.clear();
    access_key::key k;
    if (access_key::parse(key_text, k) != access_key::result::ok) {
        error = i18n::tr("this is not an access key of Vantolux (it starts with VLX1-)");
        return false;
    }
    // The connection is local, so its destructor closes it on every return path. The time limit
    // applies to connecting and to waiting for the answer separately: with 5000 ms each may take 5
    // s, and the write between them has its own limit of 10 s.
    ws_conn conn;
    std::string text;
    if (!conn.open(k, timeout_ms, text, nullptr)) {
        // open hands back the untranslated text, so that the pin mismatch message can be looked up
        // here.
        error = i18n::tr(text.c_str());
        return false;
    }
    if (!conn.send(vlx_signal::encode(hello_of(k, {}, 0)))) {
        error = i18n::tr("the greeting could not be sent");
        return false;
    }
    std::string message;
    // One message is read and it has to be the answer to the greeting; nothing is retried.
    const int got = conn.receive(message, timeout_ms);
    if (got != 0) {
        error = got == 2 ? i18n::tr("the sender closed the connection") : i18n::tr("the sender did not answer in time");
        return false;
    }
    vlx_signal::frame f;
    if (vlx_signal::decode_frame(message, f) != vlx_signal::refusal::ok) {
        error = i18n::tr("the sender answered something that could not be read");
        return false;
    }
    // Kind 2 carries the Welcome and kind 3 a refusal with its reason. Any other readable frame
    // counts as no greeting.
    if (f.kind == 2) {
        sender_name = f.welcome.sender_name;
        for (const vlx_signal::channel_info& c : f.welcome.channels)
            out.push_back({c.channel_id, c.name, c.kind, c.live});
        return true;
    }
    if (f.kind == 3) {
        error = i18n::fill(i18n::tr("refused by the sender: #1"), &f.refused.reason, 1);
        return false;
    }
    error = i18n::tr("the sender did not greet");
    return false;
}

}  // namespace routing::signal_input
