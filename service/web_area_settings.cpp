// The settings area's record and its pages. Each page reads the operations layer in one body on the core thread
// and writes its JSON there, so that one answer shows one moment of the copier.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

#include "service/web_settings.h"
#include "src/config/i18n.h"
#include "src/core/data_cleanup.h"
#include "src/routing/records/ignored.h"
#include "src/routing/records/rejected.h"
#include "src/session/confirm.h"
#include "src/session/on_core.h"
#include "src/session/settings_diagnosis.h"
#include "src/session/settings_panels.h"

namespace web::views {

namespace {

namespace ops = core::settings_ops;

// One row of a section: the describing members first, then the current value through put_value,
// which names the member by kind. It reads the stored value with ops::read, so it belongs in a
// core body such as the one page() opens.
void setting_row(json::writer& w, const ops::item& it) {
    w.StartObject();
    json::str(w, "key", it.key);
    // A kind that has no name goes out as "text", so the browser never gets an empty type.
    json::str(w, "type", ops::kind_name(it.kind).empty() ? std::string("text") : ops::kind_name(it.kind));
    json::str(w, "group", it.group ? i18n::tr(it.group) : "");
    json::str(w, "label", i18n::tr(it.label));
    json::str(w, "help", i18n::tr(it.help));
    // Equal bounds mean no range, and a max below min means a lower bound alone. With min 1 and
    // max 65535 both go out, with 1 and 0 just "min", and with 0 and 0 neither.
    if (it.kind == 1 && it.min != it.max) {
        json::num(w, "min", it.min);
        if (it.max > it.min) json::num(w, "max", it.max);
    }
    // Kind 3 sends its choices as texts, while put_value sends its value as the number v.n.
    if (it.kind == 3) {
        w.Key("choices");
        w.StartArray();
        for (const std::string& c : ops::choices(it.id)) w.String(c.c_str(), static_cast<rapidjson::SizeType>(c.size()));
        w.EndArray();
    }
    put_value(w, it, ops::read(it.id));
    w.EndObject();
}

// Walks the whole item table once per section, so rows keep the table's order and a section
// without rows still goes out with an empty array. The caller must have an object open, as the key
// is written here.
void sections(json::writer& w) {
    int count = 0;
    const ops::item* table = ops::items(&count);
    w.Key("sections");
    w.StartArray();
    // Section 7 has a title too, but confirmations() writes it in a shape of its own. An item
    // whose sec lies outside 0 to 6 would show in no section.
    for (ops::section s = 0; s <= 6; ++s) {
        w.StartObject();
        json::str(w, "id", ops::section_key(s));
        json::str(w, "title", i18n::tr(ops::section_title(s).c_str()));
        w.Key("rows");
        w.StartArray();
        for (int i = 0; i < count; ++i)
            if (table[i].sec == s) setting_row(w, table[i]);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
}

void confirmations(json::writer& w) {
    w.Key("confirmations");
    w.StartObject();
    json::str(w, "title", i18n::tr(ops::section_title(7).c_str()));
    json::str(w, "all_label", i18n::tr("Ask before all of them"));
    json::str(w, "all_help",
              i18n::tr("Switches every confirmation below on or off at once. It never touches the Emergency Stop or "
                       "the position reconciliation - those close real positions and always ask."));
    // This switch stands apart from the rows because the action settings_close_password stores it,
    // not settings_confirm.
    w.Key("close_password");
    w.StartObject();
    json::str(w, "label", i18n::tr("Password to close positions and for the Emergency Stop"));
    json::str(w, "help",
              i18n::tr("On: closing positions and the Emergency Stop ask for your password again. Off: a "
                       "confirmation is enough. Only an operator can switch it."));
    json::boo(w, "value", password_for_closes());
    w.EndObject();
    w.Key("rows");
    w.StartArray();
    int count = 0;
    const confirm::entry* entries = confirm::all(&count);
    for (int i = 0; i < count; ++i) {
        w.StartObject();
        // The browser sends this id back to settings_confirm, which accepts 0 to 5 or "all". An
        // entry with a higher id would need that bound raised as well.
        json::num(w, "id", entries[i].id);
        json::str(w, "label", i18n::tr(entries[i].label));
        json::str(w, "help", i18n::tr(entries[i].help));
        json::boo(w, "value", confirm::enabled(entries[i].id));
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

void settings_page(json::writer& w) {
    w.StartObject();
    sections(w);
    confirmations(w);
    w.Key("log_level");
    w.StartObject();
    // The level is a position in the names that follow: settings_log_level accepts 0 up to one
    // less than their number.
    json::num(w, "value", ops::log_level());
    w.Key("names");
    w.StartArray();
    for (const std::string& n : ops::log_level_names()) w.String(n.c_str(), static_cast<rapidjson::SizeType>(n.size()));
    w.EndArray();
    w.EndObject();
    // A default for the input field. The test mail itself goes to the address in the action's
    // body.
    json::str(w, "test_mail_to", ops::test_mail_default_to());
    w.EndObject();
}

// Kind and language together name a text, and settings_mail_texts_save needs both back to store
// it. The default texts travel beside the current ones, so the browser can show either without
// asking again.
void mail_texts_page(json::writer& w) {
    w.StartObject();
    json::str(w, "hint", ops::mail_texts_hint());
    w.Key("items");
    w.StartArray();
    for (const ops::mail_text& m : ops::mail_texts()) {
        w.StartObject();
        json::num(w, "kind", m.kind);
        json::num(w, "lang", m.lang);
        json::str(w, "name", m.name);
        json::str(w, "subject", m.subject);
        json::str(w, "body", m.body);
        json::str(w, "default_subject", m.default_subject);
        json::str(w, "default_body", m.default_body);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// A number outside 1 to 3 gives "none", so a tone added elsewhere looks neutral until it gets a
// name here.
const char* tone_name(int tone) {
    switch (tone) {
        case 1: return "good";
        case 2: return "warn";
        case 3: return "bad";
        default: return "none";
    }
}

// Takes the finished measurement instead of making one, because it runs on the core thread.
void data_folder(json::writer& w, const core::data_cleanup::usage& u) {
    w.Key("data_folder");
    // An empty path means there is nothing to show. The key is already written, so a null has to
    // follow it to keep the JSON valid.
    if (u.path.empty()) {
        w.Null();
        return;
    }
    const core::data_cleanup::result last = core::data_cleanup::last();
    w.StartObject();
    json::str(w, "path", u.path);
    json::num(w, "used", u.used);
    json::num(w, "free", u.free);
    json::num(w, "orders_db", u.orders_db);
    // The budget is shown when a cleanup has run and found the folder over its limit; otherwise it
    // is 0. Bytes become units of 1048576, so a limit of 524288000 gives 500.
    json::num(w, "budget_mb", last.ran && last.over_limit ? last.limit_bytes / 1048576 : 0);
    w.EndObject();
}

// Both row lists are read in the same core body as the ports and the counters, so the reasons
// computed from them belong to the same moment.
void control_page(json::writer& w, const core::data_cleanup::usage& data) {
    std::vector<routing::ignored_row> ignored;
    routing::ignored_all(ignored);
    const std::vector<routing::rejected_row> refused = routing::rejected_all();
    w.StartObject();
    w.Key("ports");
    w.StartArray();
    for (const ops::port_row& p : ops::ports()) {
        w.StartObject();
        json::num(w, "which", p.which);
        json::str(w, "name", i18n::tr(p.name.c_str()));
        json::num(w, "port", p.port);
        json::boo(w, "enabled", p.on);
        json::str(w, "tone", tone_name(p.tone));
        json::str(w, "status", p.status);
        w.EndObject();
    }
    w.EndArray();
    w.Key("why");
    w.StartArray();
    for (const ops::why_bar& b : ops::why_nothing_arrived(ignored, refused)) {
        w.StartObject();
        json::str(w, "label", b.label);
        json::str(w, "tip", b.tip);
        json::num(w, "n", b.count);
        json::boo(w, "refused", b.refused);
        w.EndObject();
    }
    w.EndArray();
    json::num(w, "why_since_ms", ops::why_since_ms());
    data_folder(w, data);
    json::num(w, "errors", ops::target_errors());
    w.EndObject();
}

bool get(const std::string& name, const query& q, json::writer& w) { return settings_area::page(name, q, w); }

}  // namespace

// Shared by the page's rows and the answer of settings_set, so the browser reads a value the same
// way in both. Kind 5 tells just whether something is stored. For kind 6 v.s goes out as the hint,
// so it has to hold a hint and not the key itself.
void put_value(json::writer& w, const ops::item& item, const ops::value& v) {
    switch (item.kind) {
        case 0:
        case 8: json::boo(w, "value", v.b); break;
        case 1:
        case 3: json::num(w, "value", v.n); break;
        case 5: json::boo(w, "stored", v.b); break;
        case 6:
            json::boo(w, "stored", v.b);
            json::str(w, "hint", v.b ? v.s : std::string());
            break;
        default: json::str(w, "value", v.s); break;
    }
}

namespace settings_area {

// Returns false for a name it does not know, with nothing written to w.
bool page(const std::string& name, const query&, json::writer& w) {
    if (name == "control") {
        // Measuring the data folder walks the disk: done here on the web worker, so that the core thread (and
        // every order it handles) does not wait for it.
        const core::data_cleanup::usage data = core::data_cleanup::current_usage();
        // The body uses data and w by reference, which relies on on_core coming back only after
        // the body has run.
        core::actions::on_core([&] { control_page(w, data); });
        return true;
    }
    // The writer is picked before the core thread is entered, so an unknown name costs it nothing.
    void (*writer_of)(json::writer&) = nullptr;
    if (name == "settings") writer_of = settings_page;
    else if (name == "settings_mail_texts") writer_of = mail_texts_page;
    else return false;
    core::actions::on_core([&] { writer_of(w); });
    return true;
}

// Switching this off takes the password question away from closing positions and from the
// Emergency Stop, so the switch asks for the password itself.
bool needs_password(const std::string& name) { return name == "settings_close_password"; }

}  // namespace settings_area

// The record is built at the first call and lives until the program ends, so callers may keep the
// reference.
const area& area_settings() {
    static const area record{"settings", get, settings_area::act, settings_area::needs_password, nullptr};
    return record;
}

}  // namespace web::views
