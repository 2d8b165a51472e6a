// The setup area's action table, its answer forms and the source half of its actions: add, save, delete, block,
// stop of published entries, the performance rule, and remote sources by access key with their symbol tables.
#include "service/web_area_setup_actions.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string_view>
#include <vector>

#include "service/web_json.h"
#include "service/web_setup.h"
#include "src/config/i18n.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/on_core.h"
#include "src/session/setup_perf_filter.h"
#include "src/session/setup_remote.h"
#include "src/session/signal_feed_actions.h"
#include "src/session/source_actions.h"

namespace web::views {

namespace {

using setup_actions::asks_first;
using setup_actions::changed_refusal;
using setup_actions::changed_since_opened;
using setup_actions::common;
using setup_actions::int_in;
using setup_actions::ok;
using setup_actions::text_in;
using source_ptr = std::shared_ptr<zorb_metatrader>;

// The registered source with this key, looked up on the core thread.
source_ptr find_source(int64_t key) {
    // The shared pointer lets the worker go on using the source after the core body has ended,
    // even if it is removed meanwhile. Null means there is no such key.
    return core::actions::on_core([key] { return source_of(key); });
}

// An unsigned base-10 number from the leading digits of a text; none gives 0. No sign and no blanks: a channel
// written "-1" is no channel.
unsigned long leading_digits(const std::string& text) {
    // For "12ab" v goes 0, 1, 12 and the loop stops at "a", giving 12. For "-1" it stops at once
    // and gives 0.
    unsigned long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    return v;
}

// The form starts with its defaults and takes from the body whatever is there, the kind included,
// which an edit may not change. The audit detail names kind and name and leaves the tokens out.
int source_add(const common&, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    core::setup::source_form form;
    source_form_in(body, form);
    detail = "kind=" + std::to_string(form.kind) + " name=" + form.name;
    const core::setup::source_done done = core::actions::on_core([&] { return core::setup::add_source(form, true); });
    answer = done_json(done);
    return done.ok ? 200 : 400;
}

// Answers 404 for an unknown source, 409 when the source changed under the open dialog, 500 when
// storing failed and 400 when the form was refused.
int source_save(const common& c, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    const source_ptr source = find_source(c.source);
    if (!source) return refuse(answer, 404, "There is no such source.");
    // Set inside the core body and tested before done is used: on a conflict the body returns an
    // empty source_done, which must not reach the browser as a result.
    bool changed = false;
    const core::setup::source_done done = core::actions::on_core([&] {
        // The stored form under the body's members, so that a member the body leaves out keeps what is stored;
        // an edit never changes the kind.
        core::setup::source_form form;
        // Reading the stored form, comparing it and saving it happen in one core body. Split over
        // two, another change could slip in after the comparison and be overwritten.
        core::setup::source_form_of(source, form);
        // If the dialog was opened with active true and the source has been switched off since,
        // the body says true and the form false, so nothing is saved.
        changed = changed_since_opened(body, "loaded_active", form.active);
        if (changed) {
            detail = std::to_string(c.source) + " changed since opened";
            return core::setup::source_done{};
        }
        // source_form_in takes a kind from the body too, so the stored one is set aside here and
        // put back afterwards.
        const int kind = form.kind;
        source_form_in(body, form);
        form.kind = kind;
        detail = std::to_string(c.source) + " name=" + form.name;
        return core::setup::save_source_form(source, form);
    });
    if (changed) return changed_refusal(answer);
    answer = done_json(done);
    // A step that could not be stored is the server's fault, not a refusal of the form.
    return done.ok ? 200 : done.store_failed ? 500 : 400;
}

// Asks no question of its own. Its entry in k_source demands the password instead.
int source_delete(const common& c, const rapidjson::Value&, std::string& answer, std::string& detail) {
    const source_ptr source = find_source(c.source);
    if (!source) return refuse(answer, 404, "There is no such source.");
    detail = std::to_string(c.source);
    if (core::actions::delete_source(source)) return ok(answer);
    answer = msg_json("error", i18n::tr("Source NOT deleted"), core::setup::source_not_deleted_text());
    return 500;
}

// A toggle: the same action blocks and unblocks, depending on the state at that moment. The detail
// is filled before the question, so it is there for the 409 as well.
int source_block(const common& c, const rapidjson::Value&, std::string& answer, std::string& detail) {
    detail = std::to_string(c.source);
    if (asks_first(c, "block_source", answer)) return 409;
    core::actions::on_core([&] { core::setup::toggle_block(c.source); });
    return ok(answer);
}

int source_entries(const common& c, const rapidjson::Value&, std::string& answer, std::string& detail) {
    detail = std::to_string(c.source);
    // No question while the entries are stopped: the action resumes them.
    if (asks_first(c, "stop_entries", answer)) return 409;
    // The present state decides what the action does, and the call below sets its opposite. If
    // openings run, stopped is false, true is passed on, and for source 17 with two entries
    // withdrawn the detail reads "17 stopped withdrawn=2".
    const bool stopped = core::actions::on_core([&] { return routing::signal_output::openings_stopped(c.source); });
    const int withdrawn = core::actions::set_signal_openings_stopped(c.source, !stopped);
    detail += stopped ? std::string(" resumed") : " stopped withdrawn=" + std::to_string(withdrawn);
    return ok(answer);
}

// The text and the remove flag go to the core in one call. The problem text is filled there by
// reference and is used only when the call reports failure.
int perf_filter_save(const common& c, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    const bool remove = json::jbool(body, "remove", false);
    detail = std::to_string(c.source) + (remove ? " remove" : " save");
    std::string problem;
    const bool stored = core::actions::on_core([&] {
        return core::setup::perf_filter_save(c.source, json::jstr(body, "text"), json::jbool(body, "remove", false),
                                             problem);
    });
    if (stored) return ok(answer);
    answer = msg_json("error", i18n::tr("Performance filter"), problem);
    return 400;
}

int remote_probe(const common&, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    detail = "probe";
    // Talks to the sending copier from this worker (up to the probe's own time limit).
    const core::setup::remote_offer offer = core::setup::remote_probe(json::jstr(body, "key"));
    // A failed probe brings its own title and text, which are passed on unchanged. The detail
    // stays "probe", so the access key does not get into it.
    if (!offer.ok) {
        answer = msg_json("error", offer.title, offer.text);
        return 400;
    }
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::str(w, "sender", offer.sender);
    json::str(w, "text", i18n::fill(i18n::tr("'#1' offers these signals. Each ticked one becomes a source here."),
                                    &offer.sender, 1));
    w.Key("offered");
    w.StartArray();
    for (const auto& s : offer.offered) {
        w.StartObject();
        // The channel goes out as text and comes back as text in the "channels" of
        // setup_remote_add, where leading_digits turns it into a number again.
        json::str(w, "channel", std::to_string(s.channel));
        json::str(w, "name", s.name);
        json::str(w, "kind", s.kind);
        json::boo(w, "live", s.live);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    answer.assign(buffer.GetString(), buffer.GetSize());
    return 200;
}

int remote_add(const common&, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    // The key is probed again: the picks are checked against what the sender offers now.
    const core::setup::remote_offer offer = core::setup::remote_probe(json::jstr(body, "key"));
    if (!offer.ok) {
        answer = msg_json("error", offer.title, offer.text);
        return 400;
    }
    std::vector<unsigned long> picked;
    // A text without leading digits becomes channel 0 and is still counted, so "picked" in the
    // detail is the number of channels sent, not of sources created.
    for (const std::string& text : json::jstrs(body, "channels")) picked.push_back(leading_digits(text));
    detail = "sender=" + offer.sender + " picked=" + std::to_string(picked.size());
    const core::setup::source_done done = core::setup::remote_add(offer, picked);
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::boo(w, "ok", done.ok);
    json::boo(w, "info", done.info);
    json::str(w, "title", done.title);
    json::str(w, "text", done.text);
    json::str(w, "sender", offer.sender);
    // The browser gets the question about fetching symbol tables only when the result has both ok
    // and info set. In other cases the member is missing altogether.
    if (done.ok && done.info) json::str(w, "fetch_question", core::setup::fetch_mappings_question(offer.sender));
    w.EndObject();
    answer.assign(buffer.GetString(), buffer.GetSize());
    // Once the probe has succeeded the status is 200 even if nothing could be added, so the
    // browser has to look at the "ok" member.
    return 200;
}

// The sender comes from the body unless a source is given and found; then that source's own sender
// replaces it. A source of 0 or an unknown key leaves the body's text in place.
int fetch_mappings(const common& c, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    std::string sender = json::jstr(body, "sender");
    if (c.source != 0)
        if (const source_ptr source = find_source(c.source))
            sender = core::actions::on_core([&] { return std::string(source->company().str()); });
    detail = "sender=" + sender;
    // Asks the sender from this worker, again every 200 ms for up to 8 s while its link is down.
    const std::string problem = core::setup::fetch_mappings(sender, c.source, 8000);
    // An empty problem text means success; any other text is the reason shown to the user.
    if (problem.empty()) return ok(answer);
    answer = msg_json("error", i18n::tr("Symbol tables"), problem);
    return 409;
}

using setup_actions::entry;

// The source half; the other half is road_actions().
constexpr entry k_source[] = {
    {"setup_source_add", source_add, false},
    {"setup_source_save", source_save, false},
    {"setup_source_delete", source_delete, true},
    {"setup_source_block", source_block, false},
    {"setup_source_entries", source_entries, false},
    {"setup_perf_filter_save", perf_filter_save, false},
    {"setup_remote_probe", remote_probe, false},
    {"setup_remote_add", remote_add, false},
    {"setup_fetch_mappings", fetch_mappings, false},
};

// The source half is searched first, so a name present in both halves would run the source entry.
// Names must therefore be unique across the two tables.
const entry* find(const std::string& name) {
    for (const std::span<const entry> half : {std::span<const entry>(k_source), setup_actions::road_actions()})
        for (const entry& e : half)
            if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

// Lays the body over a form that is already filled: a member that is missing leaves its field
// alone. A body with just a name changes the name and nothing else, which is what source_save
// relies on. A new field of the form has to be added here to be editable.
void source_form_in(const rapidjson::Value& body, core::setup::source_form& f) {
    f.kind = int_in(body, "kind", f.kind);
    text_in(body, "name", f.name);
    // A member that is present but empty empties the form's text. The page sends only a hint of
    // the token, so a dialog that did not change the token should leave this member out.
    text_in(body, "token", f.token);
    text_in(body, "sig_token", f.sig_token);
    text_in(body, "ib_host", f.ib_host);
    f.ib_port = int_in(body, "ib_port", f.ib_port);
    f.ib_client_id = int_in(body, "ib_client_id", f.ib_client_id);
    text_in(body, "ib_account", f.ib_account);
    f.active = json::jbool(body, "active", f.active);
    text_in(body, "pos_magic", f.pos_magic);
    text_in(body, "neg_magic", f.neg_magic);
    f.status_broadcast = json::jbool(body, "status_broadcast", f.status_broadcast);
}

// The member's name tells the browser what it got: "error" for a refusal, "confirm" for a question
// to answer. The writer escapes both texts, so they may contain quotes.
std::string msg_json(const char* name, const std::string& title, const std::string& text) {
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::str(w, name, text);
    json::str(w, "title", title);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Fills the answer but sets no status; asks_first has its callers return 409 with it.
void ask(std::string& answer, const std::string& title, const std::string& question) {
    answer = msg_json("confirm", title, question);
}

// The common answer for adding and saving a source. It carries no status, so the caller derives
// that from the same result.
std::string done_json(const core::setup::source_done& result) {
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::boo(w, "ok", result.ok);
    json::boo(w, "info", result.info);
    json::str(w, "title", result.title);
    json::str(w, "text", result.text);
    json::id64(w, "key", result.key);
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Returns -1 for a name in neither table, leaving answer and detail untouched. The members that
// many actions share are read once here. Missing ones become 0, 0 and false, so a request without
// "confirm" gets the question first.
int setup_act(const std::string& name, const rapidjson::Value& body, std::string& answer, std::string& detail) {
    const entry* e = find(name);
    if (!e) return -1;
    common c;
    c.source = json::jint(body, "source", 0);
    c.target = static_cast<int>(json::jint(body, "target", 0));
    c.confirm = json::jbool(body, "confirm", false);
    return e->run(c, body, answer, detail);
}

namespace setup_actions {

// Presence decides, not content: an empty text that is present replaces the field, a missing one
// keeps it.
void text_in(const rapidjson::Value& body, const char* name, std::string& field) {
    if (json::has(body, name)) field = json::jstr(body, name);
}

// The present value serves as the default, so a missing member changes nothing.
int int_in(const rapidjson::Value& body, const char* name, int field) {
    return static_cast<int>(json::jint(body, name, field));
}

// True stops the save. A body without the member counts as unchanged, so the check works only for
// dialogs that send what they loaded. With stored true and a member that is no boolean, the
// default false differs from true and the result is a change.
bool changed_since_opened(const rapidjson::Value& body, const char* loaded, bool stored) {
    // A member that is no true or false names no state the dialog loaded: it cannot vouch for the stored one.
    return json::has(body, loaded) && json::jbool(body, loaded, !stored) != stored;
}

// The same rule for texts, compared exactly, so a difference in case or blanks counts as a change.
// Pass stored as a std::string: a plain character pointer would convert to bool and pick the
// overload above.
bool changed_since_opened(const rapidjson::Value& body, const char* loaded, const std::string& stored) {
    return json::has(body, loaded) && json::jstr(body, loaded) != stored;
}

// Shares the status 409 with the questions of asks_first, so the browser cannot tell the two apart
// by status alone.
int changed_refusal(std::string& answer) {
    return refuse(answer, 409, i18n::mark("This was changed since you opened it - open it again."));
}

// True means the answer holds a question and the caller must return 409 without acting. The
// browser then repeats the request with "confirm" set, and this returns false at once. The
// question is made on the core thread, from the state at that moment.
bool asks_first(const common& c, const char* what, std::string& answer) {
    if (c.confirm) return false;
    const setup_question q =
        core::actions::on_core([&] { return question_for(what, c.source, c.target, std::string()); });
    // No text means there is nothing to ask, and the action goes ahead without a confirmation.
    if (q.text.empty()) return false;
    ask(answer, q.title, q.text);
    return true;
}

}  // namespace setup_actions

// Reads the flag from the same table that setup_act runs from, so an action and its password rule
// stay together. An unknown name gives false, which is harmless because setup_act runs nothing for
// it.
bool setup_needs_password(const std::string& name) {
    const entry* e = find(name);
    return e && e->password;
}

}  // namespace web::views
