/*
 * Joins a source's label, its rule and the filter's verdict into one status block, and hands an
 * edited or cleared rule on to routing::perf_filter_*. Nothing is kept here between calls, so each
 * view shows the state at the time it is asked for.
 */
#include "src/session/setup_perf_filter.h"

#include <vector>

#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/links/run_links.h"
#include "src/routing/perf/perf_filter.h"
#include "src/session/setup_text.h"

namespace core::setup {

namespace {
using detail::tr;
}

perf_filter_view perf_filter_of(long long source_id) {
    perf_filter_view v;
    const auto sources = detail::registry();
    // Without a registry or a source of that id the name stays empty; the rule and the verdict are
    // still asked for by id.
    if (const auto source = sources ? sources->key2mti(source_id) : nullptr) v.name = source->label().str();
    v.has_rule = routing::perf_filter_rule_get(source_id, v.rule);
    int verdict = 0;
    std::string reason;
    bool rule_in_force = false;
    routing::perf_filter_status(source_id, verdict, reason, rule_in_force);
    const std::string rule_line =
        v.has_rule ? tr("This source has a rule.")
                   : tr("This source has NO rule yet - what is shown below is the shipped default, switched off. "
                        "Nothing is filtered until you save it with \"enabled\": true.");
    // Whatever is neither 1 nor 2 reads as unrated, also the 0 set before the status call.
    const std::string verdict_word = verdict == 1 ? tr("allowed") : verdict == 2 ? tr("blocked") : tr("unrated");
    // Verdict 2 with reason "x" ends the line in "Verdict: blocked - x"; an empty reason drops the
    // dash too.
    v.text = detail::tr_text("%s\r\nHouse switch: %s   |   This source: %s   |   Verdict: %s%s%s", rule_line,
                             routing::perf_filter_house_enabled() ? tr("ON") : tr("off"), v.name, verdict_word,
                             std::string(reason.empty() ? "" : " - "), reason);
    return v;
}

bool perf_filter_save(long long source_id, const std::string& rule_text, bool clear, std::string& message) {
    // Cleared first, so a text from an earlier call cannot pass for a refusal of this one.
    message.clear();
    if (clear) {
        routing::perf_filter_rule_clear(source_id);
        return true;
    }
    std::vector<std::string> errors;
    if (routing::perf_filter_rule_set(source_id, rule_text, errors)) return true;
    message = tr("The rule was NOT saved - the stored one is unchanged:") + std::string("\r\n");
    for (const auto& e : errors) message += "  - " + e + "\r\n";
    return false;
}

}  // namespace core::setup
