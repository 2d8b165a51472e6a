/*
 * Builds the data of the settings page's diagnosis panels from stored settings, port status and
 * the records of ignored and rejected orders. ports joins what is configured with what the port
 * status reports. why_nothing_arrived groups recent records into labelled bars through count_into,
 * which builds a bar's tip on its first record, using refusal_tip for refusals. target_errors sums
 * what the IB facade counts for the targets.
 */
#include "src/session/settings_diagnosis.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "LibIBKR/ib_copier_core/ib_msg_codes.h"
#include "src/config/i18n.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/routing/port_status.h"
#include "src/session/app.h"
#include "src/session/config_store.h"

namespace core::settings_ops {

namespace {

// Where a port's number and switch are stored, with the values used when the configuration has
// none.
struct port_setting {
    const char* name;
    const char* number_path;
    int number_default;
    const char* switch_path;
    int switch_default;
};

// The position in this table is also the index passed to routing::port_status::get, so the order
// must match the port numbering there. ports() loops over exactly these three entries.
constexpr port_setting k_ports[] = {
    {i18n::mark("Copy port (MetaTrader)"), "/MTConnection/CommPort", 29496, "/MTConnection/CommPortEnabled", 1},
    {i18n::mark("Local API port"), "/MTConnection/ApiPort", 7788, "/MTConnection/ApiPortEnabled", 0},
    {i18n::mark("Remote API port"), "/MTConnection/RemotePort", 29497, "/MTConnection/RemotePortEnabled", 0},
};

// A label buffer needs k_label_max + 1 bytes, because formatted gives one byte to the terminator.
constexpr size_t k_label_max = 255;
constexpr size_t k_tip_buffer = 1024;  // a tip is at most 1023 bytes

// printf into a buffer of `size` bytes: the result is cut at size - 1. The formats are this file's constants or
// their translations from the built-in catalogue, which keeps the same conversions.
template <typename... A>
std::string formatted(size_t size, const char* format, A... args) {
    std::string out(size, '\0');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    const int n = std::snprintf(out.data(), size, format, args...);
#pragma GCC diagnostic pop
    // snprintf answers the length the full text would have had, not what it wrote. With size 1024,
    // a result of 1500 is cut to 1023 and a result of 10 gives 10 characters; a negative result, a
    // formatting error, gives an empty string.
    out.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), size - 1));
    return out;
}

// The label is cut before the lookup, so labels that agree in their first 255 bytes share one bar.
// The tip comes as a function because building it is needed just once per bar: the first row sets
// label and tip, and later rows merely raise the count.
void count_into(std::map<std::string, why_bar>& bars, std::string label, const std::function<std::string()>& tip) {
    if (label.size() > k_label_max) label.resize(k_label_max);
    why_bar& bar = bars[label];
    if (bar.count++ == 0) {
        bar.label = label;
        bar.tip = tip();
    }
}

// The sign of the code tells the origin: negative codes come from a MetaTrader target and are
// shown without the sign, the others are IBKR codes. A null row means that the code has no usable
// text in the list, which leads to the last wording.
std::string refusal_tip(const ibapi::ib_msg_detail::msg_code* row, int code) {
    if (code < 0)
        return formatted(k_tip_buffer,
                         i18n::tr("MetaTrader error %d - the MetaTrader target refused an order this copier sent.\n\n"
                                  "The terminal's own wording is on the log window's second page; look the code up "
                                  "in MetaTrader's list of trade server return codes for what to do about it."),
                         -code);
    if (row)
        return formatted(k_tip_buffer,
                         i18n::tr("IBKR message code %d - \"%s\"\n\nThe broker refused an order this copier sent. The "
                                  "broker's own wording for each one is on the log window's second page; look the "
                                  "code up at IBKR for what to do about it."),
                         code, row->text);
    return formatted(k_tip_buffer,
                     i18n::tr("IBKR message code %d - this copier does not know it: it is on neither of IBKR's "
                              "published lists.\n\nThe broker's own wording is on the log window's second page. "
                              "Please report it - a refusal nobody has judged should not stay unnamed."),
                     code);
}

}  // namespace

std::vector<port_row> ports() {
    std::vector<port_row> rows;
    for (int which = 0; which < 3; ++which) {
        const port_setting& s = k_ports[which];
        port_row r;
        r.which = which;
        r.name = s.name;
        r.port = static_cast<int>(stored_int(s.number_path, s.number_default));
        r.on = stored_int(s.switch_path, s.switch_default) != 0;
        const routing::port_status::entry status = routing::port_status::get(which);
        // The reported status goes before the stored switch: a port that is open shows as open
        // even if its switch is now off. The switch decides only between "not open" and "off",
        // when the port is neither failed nor open.
        if (status.st == routing::port_status::failed) {
            r.tone = 3;
            r.status = i18n::tr("FAILED");
            if (!status.text.empty()) r.status += ": " + status.text;
        } else if (status.st == routing::port_status::open) {
            r.tone = 1;
            r.status = i18n::tr("open");
        } else if (r.on) {
            r.tone = 2;
            r.status = i18n::tr("not open");
        } else {
            r.tone = 0;
            r.status = i18n::tr("off");
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

int64_t why_since_ms() { return stored_int("/Overview/why_since_ms", 0); }

std::vector<why_bar> why_nothing_arrived(const std::vector<routing::ignored_row>& ignored,
                                         const std::vector<routing::rejected_row>& rejected) {
    const int64_t since = why_since_ms();
    // Two maps keep the groups apart even where labels agree, and give the label order. That order
    // is by text, not by number: a label starting with "10148" comes before one starting with
    // "201".
    std::map<std::string, why_bar> not_copied, refused;
    for (const routing::ignored_row& row : ignored) {
        // A row last seen exactly at `since` still counts.
        if (row.last_ms < since) continue;
        const std::string label = i18n::tr(routing::ignore_reason_label(row.reason));
        // The lambda refers to the loop's locals by reference; this holds because count_into calls
        // it at once and does not keep it.
        count_into(not_copied, label, [&] {
            return label + " (" + routing::ignore_reason_name(row.reason) + ")\n\n" +
                   i18n::tr(routing::ignore_reason_help(row.reason));
        });
    }
    for (const routing::rejected_row& row : rejected) {
        if (row.last_ms < since) continue;
        const ibapi::ib_msg_detail::msg_code* known = row.code >= 0 ? ibapi::ib_msg_detail::find(row.code) : nullptr;
        // An entry without text is treated like an unknown code, so neither the label nor
        // refusal_tip has to deal with a missing text.
        if (known && (!known->text || !*known->text)) known = nullptr;
        std::string label;
        if (row.code < 0)
            label = formatted(k_label_max + 1, "MetaTrader %lld", -static_cast<long long>(row.code));
        else if (known)
            label = formatted(k_label_max + 1, "%d %s", row.code, routing::rejected_reason_label(row).c_str());
        else
            label = formatted(k_label_max + 1, i18n::tr("%d (not in IBKR's list)"), row.code);
        count_into(refused, label, [&] { return refusal_tip(known, row.code); });
    }
    std::vector<why_bar> out;
    out.reserve(not_copied.size() + refused.size());
    for (auto& [label, bar] : not_copied) out.push_back(std::move(bar));
    for (auto& [label, bar] : refused) {
        bar.refused = true;
        out.push_back(std::move(bar));
    }
    return out;
}

int64_t target_errors() {
    zorb_globals* g = vlx_app::globals();
    const std::shared_ptr<ib_api> facade = vlx_app::facade();
    if (!g || !facade) return 0;
    int64_t total = 0;
    for (const auto& t : g->targets())
        if (t) total += std::max(0, facade->target_error_count(t->target_id));
    return total;
}

}  // namespace core::settings_ops
