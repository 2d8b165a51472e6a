#pragma once
// The AI reading of the performance pages (the dashboard and the per-source report): the digest of the sources
// handed to the chat model after the operator's consent, with the page's request and the language the answer is
// to be written in, and the reading box in every case (switched off, no source, declined, failed or answered).
#include <string>
#include <vector>

#include "src/config/i18n.h"
#include "src/routing/ai/ai_digest.h"
#include "src/routing/ai/ai_section.h"
#include "src/routing/ai/ai_settings.h"
#include "src/routing/reports/dashboard_data.h"

namespace perf_dashboard {

// One reading: what goes to the model and how the box is worded.
struct reading_ask {
    std::vector<routing::ai::digest_source> sources;  // none: "there is no source with a ledger to read"
    std::string window = "everything on record";      // the digest's period, in English as the model reads it
    std::string stamp;                                // when the figures were taken, as the page shows it
    int min_bucket_n = 8;                             // the digest's smallest bucket
    const char* request = "";                         // the page's request (perf_ai_prompts.h)
    i18n::lang answer_lang = i18n::en;                // the language the answer is asked for in
    i18n::lang lang = i18n::en;                       // the box's own texts
    std::string key;  // not empty: added below an answer ("s1 = name, ..." of the aliases)
    // A page for outside readers: a failed call shows "No reading." alone. The provider's words can carry the key's
    // fragment, the endpoint or the account; they stay on the operator's page and in the log.
    bool published = false;
};

// The box's input: the settings' provider, model and switches, and when switched on the answer or why there is
// none. Sends nothing when switched off or without a source.
routing::ai::section_input read_ai(const routing::ai::settings& settings, const reading_ask& ask);

namespace detail {

// The dashboard's box HTML; in publish mode `out` receives the switch and the reading.
std::string ai_section(const dashboard_data& d, const publish_opts& opts, publish_out* out);

}  // namespace detail

}  // namespace perf_dashboard
