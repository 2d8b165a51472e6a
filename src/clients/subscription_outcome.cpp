#include <string>

#include "src/clients/subscription_jobs.h"
#include "src/clients/subscriptions.h"
#include "src/config/i18n.h"
#include "src/contracts/html_text.h"
#include "src/core/core_events.h"

namespace core::subscriptions {

namespace {

std::string filled(const char* text, const std::string& value) { return i18n::fill(i18n::tr(text), &value, 1); }

// The recipient and the worker's error (libcurl's text may carry the SMTP server's reply) are escaped: they are
// outside input in the operator's page.
std::string failure(const char* text, const job& j) {
    return "<p>" + filled(text, html_escape(j.to)) + "</p><p><code>" + html_escape(i18n::tr(j.error.c_str())) +
           "</code></p>";
}

void notify_operator(const char* title, std::string html) {
    core::html_message m;
    m.title = i18n::tr(title);
    m.html = std::move(html);
    core::notify_with<core::html_message>(20, std::move(m), 0);
}

}  // namespace

void report_outcome(const job& j) {
    if (j.purpose == "test") {
        notify_operator("Test mail",
                        j.sent ? "<p>" +
                                     filled("The test mail to #1 went out. Look for it in that mailbox (and in its "
                                            "spam folder).",
                                            html_escape(j.to)) +
                                     "</p>"
                               : failure("The test mail to #1 did NOT go out:", j));
    }
}

void poll() {
    for (const job& j : take_done()) {
        if (j.purpose == "issue" || j.purpose == "test") report_outcome(j);
    }
}

}  // namespace core::subscriptions
