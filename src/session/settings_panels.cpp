/*
 * Serves the settings page's panels for mail texts, the test mail, the AI connection test and the
 * log level. Texts and levels are read from the stored settings, and a change is applied through
 * the module concerned and then saved to the configuration. The two tests differ in timing:
 * ai_test returns with the provider's answer in hand, while send_test_mail hands the sending to a
 * worker.
 */
#include "src/session/settings_panels.h"

#include <memory>

#include "src/clients/mail_send.h"
#include "src/clients/mail_texts.h"
#include "src/clients/subscriptions.h"
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/ai/ai_call.h"
#include "src/routing/ai/ai_settings.h"
#include "src/session/app.h"
#include "src/session/config_store.h"

namespace core::settings_ops {

namespace {

// Indexed by the number that is cast to i18n::lang, so the order must follow that enumeration. One
// name is split into two literals because the "a" after the escape is a hex digit and would be
// read as part of it.
const char* const language_names[10] = {"English",
                                        "Deutsch",
                                        "Fran\xc3\xa7"
                                        "ais",
                                        "Espa\xc3\xb1ol",
                                        "Italiano",
                                        "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9",
                                        "Nederlands",
                                        "Portugu\xc3\xaas (Brasil)",
                                        "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87",
                                        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"};

// The index is the log level, 0 to 6; set_log_level accepts the same range.
const char* const level_names[7] = {"system", "error", "warning", "important", "message", "detail", "verbose"};

}  // namespace

// Rows come in pairs per language, so a text is at index lang * 2 + kind: the cancellation text
// (kind 1) of language 1 is row 3 of the 20.
std::vector<mail_text> mail_texts() {
    std::vector<mail_text> rows;
    for (int lang = 0; lang < 10; ++lang) {
        for (int kind = 0; kind < 2; ++kind) {
            const auto l = static_cast<i18n::lang>(lang);
            mail_text row;
            row.kind = kind;
            row.lang = lang;
            row.name = std::string(language_names[lang]) + " - " +
                       (kind == 0 ? i18n::tr("new subscription (the token)") : i18n::tr("cancellation"));
            row.subject = core::mail::subject(kind, l);
            row.body = core::mail::body(kind, l);
            row.default_subject = core::mail::default_subject(kind, l);
            row.default_body = core::mail::default_body(kind, l);
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string mail_texts_hint() {
    return i18n::tr(
        "The language is the one the subscription file names (\"language\"), else English. Placeholders: {name} "
        "{group} {sender} {token} {order_id} {email} - {token} must be in the text of a new subscription.");
}

mail_text_saved save_mail_text(int kind, int lang, const std::string& subject, const std::string& body) {
    // The range test comes before the casts to i18n::lang, so no number outside the ten languages
    // reaches the mail module.
    if (kind < 0 || kind > 1 || lang < 0 || lang > 9) return mail_text_saved::ignored;
    if (!core::mail::set_text(kind, static_cast<i18n::lang>(lang), subject, body)) return mail_text_saved::failed;
    std::shared_ptr<config_handler> holder;
    zorb_local_config_json* local = local_config(holder);
    // Stored is answered only when set_text took the text and the configuration was saved; a
    // missing local configuration counts as failed.
    const bool saved =
        local && core::save_after(*local, core::mail::detail::text_key(kind, static_cast<i18n::lang>(lang), "*"),
                                  "save_mail_text");
    return saved ? mail_text_saved::stored : mail_text_saved::failed;
}

bool send_test_mail(const std::string& to, std::string& reason) {
    const core::mail::settings s = core::mail::load();
    if (!core::mail::usable(s, reason)) {
        // usable leaves its reason as an untranslated key, which is translated in place for the
        // operator.
        reason = i18n::tr(reason.c_str());
        return false;
    }
    // The address is checked by the mailer on the worker; a refusal reaches the operator as the test's outcome.
    core::subscriptions::send_test(to);
    // True means that the test was handed over, not that the mail arrived.
    return true;
}

std::string test_mail_default_to() { return core::mail::detail::cfg_str("/Mail/from"); }

ai_test_result ai_test() {
    const routing::ai::settings s = routing::ai::load_settings();
    const routing::ai::answer a = routing::ai::test_connection(s);
    ai_test_result r;
    r.ok = a.ok;
    if (a.ok) {
        r.text = i18n::tr("Answered in %s ms:");
        // The time is put in by text replacement, not by printf, so a translation lacking "%s"
        // merely shows no time. With 840 ms the English line reads "Answered in 840 ms:".
        if (const size_t at = r.text.find("%s"); at != std::string::npos)
            r.text.replace(at, 2, std::to_string(a.elapsed_ms));
        r.text += "\n\n" + a.text;
    } else {
        r.text = std::string(i18n::tr("No answer.")) + "\n\n" + a.error;
    }
    // Provider and model follow a failure as well as an answer, so the operator sees which
    // settings were tested.
    r.text += "\n\n" + std::string(i18n::tr("Provider:")) + " " + routing::ai::display_name(s.provider) + "\n" +
              i18n::tr("Model:") + " " + (s.model.empty() ? std::string(i18n::tr("(none configured)")) : s.model);
    return r;
}

// Without a stored value the level is 2, "warning" in level_names.
int log_level() { return static_cast<int>(stored_int("/general/loglevel", 2)); }

std::vector<std::string> log_level_names() { return {std::begin(level_names), std::end(level_names)}; }

void set_log_level(int level) {
    if (level < 0 || level > 6) return;
    std::shared_ptr<config_handler> holder;
    // Without a local configuration nothing changes, so the running level does not move away from
    // a stored one that could not be updated.
    if (!local_config(holder)) return;
    // The level goes to the running application first, then into the configuration, then to the
    // connected MetaTrader side. The last step is left out when the registry is not a
    // zorb_metatrader_map.
    if (vlx_app* app = vlx_app::instance()) app->set_loglevel(level);
    core::store_int("/general/loglevel", level, "set_log_level");
    if (zorb_globals* g = vlx_app::globals())
        if (auto map = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()))
            map->b2mt_send_send_loglevel(level);
}

}  // namespace core::settings_ops
