// The settings area's actions. Body reading, checks, audit details and answers stay on the web worker; every change
// runs on the core thread; the test mail and the AI test run on the worker, which they hold while they work. No
// password, key or secret ever goes into an audit detail.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>


#include "service/web_settings.h"
#include "src/config/i18n.h"
#include "src/session/config_store.h"
#include "src/session/confirm.h"
#include "src/session/on_core.h"
#include "src/session/settings_panels.h"
#include "src/session/settings_ports.h"

namespace web::views::settings_area {

namespace {

namespace ops = core::settings_ops;

constexpr size_t k_detail_max = 300;

int settings_set(const rapidjson::Value& body, std::string& out, std::string& note) {
    const std::string key = json::jstr(body, "key");
    const ops::item* item = ops::find(key);
    if (!item) return refuse(out, 404, "there is no such setting");
    ops::value v;
    std::string detail;
    switch (item->kind) {
        case 0:
            v.b = json::jbool(body, "value", false);
            v.n = v.b ? 1 : 0;
            detail = key + (v.b ? "=on" : "=off");
            break;
        case 1:
        case 3:
            // Refused rather than read as 0 by the integer reader.
            if (json::not_finite(body, "value")) {
                out = json::err(i18n::fill(i18n::tr("\"#1\" must be a finite number."), &key, 1));
                return 400;
            }
            v.n = json::jint(body, "value", 0);
            detail = key + "=" + std::to_string(v.n);
            break;
        case 5:
            // The mask the page shows for a stored password reaches the operation unchanged, which keeps the
            // password: a browser that sends the form back as it was shown must not delete it.
            v.s = json::jstr(body, "value");
            detail = key + (v.s == ops::password_mask ? " kept" : v.s.empty() ? " removed" : " changed");
            break;
        case 6:
            if (json::jbool(body, "clear", false)) v.s = "clear";
            else v.s = json::jstr(body, "value");
            if (v.s.empty()) return refuse(out, 400, "no key given");
            detail = key + (v.s == "clear" ? " cleared" : " changed");
            break;
        default:
            v.s = json::jstr(body, "value");
            detail = key + "=" + v.s;
            break;
    }
    if (detail.size() > k_detail_max) detail.resize(k_detail_max);
    note = detail;
    const ops::applied r = core::actions::on_core([&] { return ops::apply(item->id, v); });
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::boo(w, "ok", r.ok);
    if (!r.ok) json::str(w, "error", r.message);
    json::boo(w, "corrected", r.adjusted);
    if (r.port_result != -2) json::num(w, "port_state", r.port_result);
    put_value(w, *item, r.now);
    w.EndObject();
    out.assign(buffer.GetString(), buffer.GetSize());
    return r.ok ? 200 : 400;
}

int log_level(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t level = json::jint(body, "value", -1);
    const auto names = ops::log_level_names();
    if (level < 0 || level >= static_cast<int64_t>(names.size())) return refuse(out, 400, "there is no such log level");
    note = std::to_string(level);
    core::actions::on_core([&] { ops::set_log_level(static_cast<int>(level)); });
    out = kDone;
    return 200;
}

int mail_test(const rapidjson::Value& body, std::string& out, std::string& note) {
    const std::string to = json::jstr(body, "to");
    if (to.empty()) return refuse(out, 400, "no address given");
    note = to;
    std::string reason;
    if (!ops::send_test_mail(to, reason)) {
        out = json::err(reason);
        return 409;
    }
    out = kDone;
    return 202;
}

int confirm_switch(const rapidjson::Value& body, std::string& out, std::string& note) {
    const bool on = json::jbool(body, "value", true);
    if (json::jstr(body, "id") == "all") {
        note = std::string("all ") + (on ? "on" : "off");
        if (!core::actions::on_core([&] { return confirm::set_all(on); }))
            return refuse(out, 500, "the setting could not be stored");
        out = kDone;
        return 200;
    }
    const int64_t id = json::jint(body, "id", -1);
    if (id < 0 || id > 5) return refuse(out, 404, "there is no such setting");
    note = std::to_string(id) + (on ? " on" : " off");
    if (!core::actions::on_core([&] { return confirm::set_enabled(static_cast<int>(id), on); }))
        return refuse(out, 500, "the setting could not be stored");
    out = kDone;
    return 200;
}

int close_password(const rapidjson::Value& body, std::string& out, std::string& note) {
    const bool on = json::jbool(body, "value", true);
    note = on ? "on" : "off";
    // A failed save leaves the switch set for this session only: the operator is told, it would not hold.
    const bool stored =
        core::actions::on_core([&] { return core::store_int("/Web/password_for_closes", on ? 1 : 0, "settings_close_password"); });
    if (!stored) return refuse(out, 500, "the setting could not be stored");
    out = kDone;
    return 200;
}

int mail_texts_save(const rapidjson::Value& body, std::string& out, std::string& note) {
    if (!body.IsObject() || !body.HasMember("items") || !body["items"].IsArray())
        return refuse(out, 400, "no texts given");
    const rapidjson::Value& items = body["items"];
    int count = 0;
    bool stored = true;
    core::actions::on_core([&] {
        for (const rapidjson::Value& e : items.GetArray()) {
            if (!e.IsObject()) continue;
            // An unknown kind or language is ignored and still counted: only a text not kept is a failure.
            if (ops::save_mail_text(static_cast<int>(json::jint(e, "kind", -1)),
                                    static_cast<int>(json::jint(e, "lang", -1)), json::jstr(e, "subject"),
                                    json::jstr(e, "body")) == ops::mail_text_saved::failed)
                stored = false;
            ++count;
        }
    });
    note = std::to_string(count) + " text(s)";
    // A text config.json could not take is in force until the copier stops: the operator is told it would not hold.
    if (!stored)
        return refuse(out, 500,
                      i18n::mark("the mail text could not be stored - see the log; it holds only until the copier "
                                 "stops"));
    out = kDone;
    return 200;
}

int ai_test(std::string& out, std::string& note) {
    const ops::ai_test_result r = ops::ai_test();
    note = r.ok ? "answered" : "no answer";
    rapidjson::StringBuffer buffer;
    json::writer w(buffer);
    w.StartObject();
    json::boo(w, "ok", r.ok);
    json::str(w, "text", r.text);
    w.EndObject();
    out.assign(buffer.GetString(), buffer.GetSize());
    return 200;
}

int control_port(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t which = json::jint(body, "which", -1);
    const bool on = json::jbool(body, "on", false);
    if (which < 0 || which > 2) return refuse(out, 404, "there is no such port");
    static const char* const names[] = {"copy", "api", "remote"};
    note = std::string(names[which]) + (on ? " on" : " off");
    const core::actions::port_answer a =
        core::actions::on_core([&] { return ops::set_port_enabled(static_cast<int>(which), on); });
    // The port is switched for this session either way; a switch config.json did not take would not hold.
    if (!a.stored) return refuse(out, 500, "the setting could not be stored");
    out = "{\"state\":" + std::to_string(a.state) + "}";
    return 200;
}

}  // namespace

int act(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note) {
    if (name == "settings_set") return settings_set(body, out, note);
    if (name == "settings_log_level") return log_level(body, out, note);
    if (name == "settings_mail_test") return mail_test(body, out, note);
    if (name == "settings_confirm") return confirm_switch(body, out, note);
    if (name == "settings_close_password") return close_password(body, out, note);
    if (name == "settings_mail_texts_save") return mail_texts_save(body, out, note);
    if (name == "settings_ai_test") return ai_test(out, note);
    if (name == "control_port") return control_port(body, out, note);
    return -1;
}

}  // namespace web::views::settings_area
