/*
 * Turns an access key into remote sources in two steps: a probe fills an offer with the sender's
 * name and channels, and a later add takes that offer with the picked channels and hands them to
 * the installed links. The links sit in one slot as an immutable set, which each operation fetches
 * once and holds until it returns. A link that is not installed gives an unsuccessful result in
 * place of a call on an empty function.
 */
#include "src/session/setup_remote.h"

#include <algorithm>
#include <memory>

#include "liball/std/slot.h"
#include "src/config/i18n.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/on_core.h"
#include "src/session/setup_text.h"

namespace core::setup {

namespace {

using detail::tr;

constexpr int probe_timeout_ms = 10000;
// Kept untranslated, because remote_add needs the English text for error and the translated one
// for shown_error.
constexpr const char* feed_missing = "the signal feed is not part of this build";

// Starts with an empty set rather than a null pointer, so readers test the single functions and
// not the pointer.
slot<std::shared_ptr<const remote_links>> g_links{std::make_shared<const remote_links>()};

// Drops white space anywhere, not only at the ends: a key pasted as "AB C\nD" becomes "ABCD".
std::string without_white(const std::string& text) {
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// The loop has no break, so a later match overwrites an earlier one. Without a registry or a match
// the result is 0.
long long last_remote_source_of(const std::string& sender) {
    return core::actions::on_core([&]() -> long long {
        long long id = 0;
        const auto sources = detail::registry();
        if (!sources) return id;
        std::vector<std::shared_ptr<zorb_metatrader>> all;
        sources->export_elements_const(all);
        for (const auto& s : all)
            if (s && s->source_kind() == zorb_metatrader::kind_remote && s->company().str() == sender)
                id = s->mtinstance_hash_signed();
        return id;
    });
}

}  // namespace

void set_remote_links(remote_links links) { g_links.install(std::make_shared<const remote_links>(std::move(links))); }

remote_offer remote_probe(const std::string& key_text) {
    remote_offer offer;
    offer.key = without_white(key_text);
    if (offer.key.empty()) {
        offer.title = tr("Access key missing");
        offer.text = tr("Paste the access key the operator of the sending copier gave you.");
        return offer;
    }
    const auto links = g_links.get();
    std::string reason;
    // The comma expression puts the missing-feed text into reason and yields false, so a probe
    // that is not installed takes the same path as one that failed.
    const bool answered = links->probe ? links->probe(offer.key, offer.sender, offer.offered, reason, probe_timeout_ms)
                                       : (reason = tr(feed_missing), false);
    if (!answered) {
        // Whatever a failed probe left in the list is dropped, so an unsuccessful offer carries no
        // channel that could be picked.
        offer.offered.clear();
        offer.title = tr("Remote copier not reached");
        offer.text = reason;
        return offer;
    }
    if (offer.offered.empty()) {
        offer.title = tr("Remote copier");
        offer.text = tr("The key is valid, but the sending copier offers no signal for it yet.");
        return offer;
    }
    offer.ok = true;
    return offer;
}

source_done remote_add(const remote_offer& offer, const std::vector<unsigned long>& picked) {
    std::vector<remote_pick> picks;
    std::vector<uint64_t> offered;
    for (const auto& s : offer.offered) {
        // Recorded before the pick test, so offered also holds the channels the user left out.
        offered.push_back(s.channel);
        if (std::find(picked.begin(), picked.end(), s.channel) == picked.end()) continue;
        // Signal "Gold" of sender "Desk" becomes "Gold (Desk)", which keeps equal signal names of
        // two senders apart.
        picks.emplace_back(s.channel, offer.sender.empty() ? s.name : s.name + " (" + offer.sender + ")");
    }
    std::string error, shown_error;
    const auto links = g_links.get();
    int added = 0;
    if (links->add_remote_sources) {
        added = links->add_remote_sources(offer.key, offer.sender, picks, error, offered, shown_error);
    } else if (!picks.empty()) {
        // Only an actual pick gives the missing-feed refusal; with nothing picked there was
        // nothing to add and error stays empty.
        error = feed_missing;
        shown_error = tr(feed_missing);
    }
    source_done done;
    // Success and error are judged apart: a link that added 2 signals and also reports an error
    // gives ok true together with the error text.
    done.ok = added > 0;
    if (!error.empty()) {
        done.title = tr("Remote copier");
        done.text = shown_error;
        return done;
    }
    done.info = true;
    if (added > 0) {
        done.title = tr("Signals added");
        done.text =
            tr("The signals are sources now. Nothing is copied until a connector from such a source to a "
               "target is switched on - exactly as for any other source.");
    }
    return done;
}

std::string fetch_mappings_question(const std::string& sender) {
    return i18n::fill(tr("Fetch the symbol tables of '#1' now?\n\nThey arrive as read-only 'HUB: ...' tables on the "
                         "Symbol Mapping page; a connector of these signals can use one at once, or a copy of it."),
                      &sender, 1);
}

std::string fetch_mappings(const std::string& sender, long long source_id, int wait_ms) {
    // When no source of that sender is found the id stays 0 and goes to the link as it is.
    if (source_id == 0) source_id = last_remote_source_of(sender);
    const auto links = g_links.get();
    // A missing link and a request that came back false get the same answer.
    if (links->request_remote_mappings && links->request_remote_mappings(source_id, wait_ms)) return {};
    return tr("The sending copier is not connected right now - try again when it is.");
}

}  // namespace core::setup
