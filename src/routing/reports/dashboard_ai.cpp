/*
 * Turns gathered dashboard data into the AI box. ai_section describes the sources in a
 * reading_ask, read_ai decides whether the model is asked at all and records either the answer or
 * the reason there is none, and the resulting section_input is rendered as HTML. The settings are
 * loaded once and handed down, so the aliases, the consent and the call rest on the same values.
 */
#include "src/routing/reports/dashboard_ai.h"

#include "src/config/i18n_pub.h"
#include "src/routing/ai/ai_call.h"
#include "src/routing/ai/ai_consent.h"
#include "src/routing/reports/dashboard_pieces.h"
#include "src/routing/reports/perf_ai_prompts.h"

namespace perf_dashboard {

routing::ai::section_input read_ai(const routing::ai::settings& settings, const reading_ask& ask) {
    routing::ai::section_input in;
    in.enabled = settings.enabled;
    in.provider = routing::ai::display_name(settings.provider);
    in.model = settings.model;
    in.stamp = ask.stamp;
    in.redacted = settings.redact;
    in.local = settings.provider == routing::ai::provider::local;
    // The fields above are set before the first return, so every outcome carries the provider, the
    // model and the stamp.
    if (!settings.enabled) return in;
    if (ask.sources.empty()) {
        in.error = detail::T(ask.lang, "there is no source with a ledger to read");
        return in;
    }
    // Built before the consent is asked, because the consent covers this exact text; the same
    // string then goes into the request.
    const std::string digest =
        routing::ai::digest(ask.sources, settings.redact, ask.window, ask.stamp, ask.min_bucket_n);
    if (!routing::ai::consent_for_run(settings, digest)) {
        in.error = detail::T(ask.lang, "the send was declined for this run of the copier - nothing left this machine");
        return in;
    }
    const std::string request =
        std::string(ask.request) + "\n" + i18n::pub(i18n::answer_language, ask.answer_lang) + "\n\n" + digest;
    const routing::ai::answer a = routing::ai::ask(settings, kSystemPrompt, request, 45);
    in.ok = a.ok;
    in.text = a.text;
    // Only the provider's message is withheld from a publication; the two texts set further up are
    // the page's own and stay.
    in.error = ask.published ? std::string() : a.error;
    in.elapsed_ms = a.elapsed_ms;
    in.usage = a.usage;
    if (a.ok && !ask.key.empty()) in.text += "\n\n(" + ask.key + ")";
    return in;
}

namespace detail {

std::string ai_section(const dashboard_data& d, const publish_opts& opts, publish_out* out) {
    const routing::ai::settings settings = routing::ai::load_settings();
    reading_ask ask;
    ask.stamp = stamp(d.now_us, d.offset);
    ask.request = kDashboardRequest;
    ask.answer_lang = opts.publish ? opts.lang : i18n::current();
    ask.lang = d.lang;
    ask.published = opts.publish;
    if (d.days > 0) ask.window = "last " + std::to_string(d.days) + " day(s)";
    // The summaries are worked out only when switched on: read_ai returns before it looks at the
    // sources otherwise.
    if (settings.enabled) {
        // Aliases hide the names on the operator's page; a publication's names are public already.
        const bool alias = settings.redact && !opts.publish;
        std::string key;
        for (size_t i = 0; i < d.trades.size(); ++i) {
            const routing::perf::source_trades& st = d.trades[i];
            routing::ai::digest_source s;
            // Aliases count from 1 in list order, so two sources A and B give the key "s1 = A, s2
            // = B", which read_ai adds below the answer without sending it.
            s.id = alias ? "s" + std::to_string(i + 1) : st.name;
            s.summary = routing::perf::summarize(st.trades, 10000.0, d.offset);
            s.by_hour = routing::perf::buckets(st.trades, routing::perf::by_hour(d.offset));
            s.by_weekday = routing::perf::buckets(st.trades, routing::perf::by_weekday(d.offset));
            s.by_symbol = routing::perf::buckets(st.trades, routing::perf::by_symbol());
            // The box escapes the whole reading once: the key carries the names as they are.
            key += (i ? ", " : "") + s.id + " = " + st.name;
            ask.sources.push_back(std::move(s));
        }
        if (alias) ask.key = key;
    }
    const routing::ai::section_input in = read_ai(settings, ask);
    if (out) {
        out->ai_on = settings.enabled;
        out->ai_reading = in.ok ? in.text : std::string();
    }
    return routing::ai::section(in, T(d.lang, "which source to keep, watch or stop"));
}

}  // namespace detail

}  // namespace perf_dashboard
