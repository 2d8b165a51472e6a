/*
 * Turns one target's account view into finished display texts. build_account_page drives
 * everything: it fills the headings and the cards, then the account lines through line_of, then
 * the tab names, and last the balances of the chosen tab, which need the tab names to be complete.
 * Amounts go through money_str and percentages through format_pct, while small status codes tell
 * the display how to mark a figure. Figures that are not known, or that would need a division by a
 * net value of zero or less, stay at "-".
 */
#include "src/routing/views/account_page.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "src/config/i18n.h"

namespace core::trading {

namespace {

// 1 below 50 %, 0 below 80 %, else 2.
int util_status_of(double pct) { return pct < 50 ? 1 : (pct < 80 ? 0 : 2); }

// Both limits are exclusive, so 0.9 and -0.9 themselves count as neutral; small remainders of cash
// get no mark.
int money_status(double amount) { return amount > 0.9 ? 1 : (amount < -0.9 ? 2 : 0); }

// A (translated) format with one "%.1f" place and "%%" for the sign, filled with the percentage; filled by
// replacement, as a translated text is no format the compiler could check.
std::string format_pct(const std::string& format, double pct) {
    // A percentage too long for the buffer is cut to 63 characters by snprintf, never written past
    // the end.
    char number[64];
    std::snprintf(number, sizeof number, "%.1f", pct);
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // compare shortens its range at the end of the string, so a lone "%" as the last character
        // is simply copied.
        if (format.compare(i, 4, "%.1f") == 0) {
            out += number;
            i += 3;
        } else if (format.compare(i, 2, "%%") == 0) {
            out += '%';
            i += 1;
        } else {
            out += format[i];
        }
    }
    return out;
}

account_line line_of(const core::views::acc_row& row, const std::string& name) {
    account_line line;
    line.account = name;
    line.nlv = row.known ? money_str(row.nlv, 2) : "-";
    line.margin = row.known ? money_str(row.maint_margin, 2) : "-";
    line.free = "-";
    line.util = "-";
    // The test keeps the division below from a zero or negative net value. With nlv 20000 and
    // maint_margin 5000 the line shows "15,000.00" free and "25.0 %", status 1.
    if (row.known && row.nlv > 0) {
        line.free = money_str(row.nlv - row.maint_margin, 2);
        const double pct = row.maint_margin / row.nlv * 100;
        line.util = format_pct("%.1f %%", pct).substr(0, 63);  // the 64-byte buffer of the table's cells
        line.util_status = util_status_of(pct);
    }
    return line;
}

currency_line currency_of(const core::views::cur_row& row) {
    currency_line line;
    line.code = row.currency.str();
    line.balance = money_str(row.cash, 2);
    line.rate = "-";
    line.value = "-";
    // Without a positive rate both texts stay "-", so a missing rate does not show as a value of
    // 0.00.
    if (row.rate > 0) {
        line.rate = money_str(row.rate, 5);
        line.value = money_str(row.rate * row.cash, 2);
    }
    line.status = money_status(row.cash);
    return line;
}

// `tab` must be a valid index into `tabs`, since tabs[tab] is read unchecked; build_account_page
// limits it before calling.
std::vector<currency_line> currency_lines(const core::views::target_view& view, const std::vector<std::string>& tabs,
                                          int tab) {
    std::vector<currency_line> out;
    if (tab > 0) {
        for (const auto& row : view.ledger)
            if (strcasecmp(row.account.c_str(), tabs[tab].c_str()) == 0) out.push_back(currency_of(row));
        return out;
    }
    // Rows with an empty account stand for the login as a whole. One such row is enough to show
    // only these and leave out the per-account rows, as adding both would count the same cash
    // twice.
    bool whole_login = false;
    for (const auto& row : view.ledger) whole_login = whole_login || row.account.empty();
    if (whole_login) {
        for (const auto& row : view.ledger)
            if (row.account.empty()) out.push_back(currency_of(row));
        return out;
    }
    // No whole-login rows: sum per currency over every account; the last positive rate stands.
    std::map<std::string, core::views::cur_row> sums;
    // The map also puts the currencies in order of their code. USD rows of 100 and 250 in two
    // accounts become one line of 350.00.
    for (const auto& row : view.ledger) {
        auto& sum = sums[row.currency.str()];
        sum.currency = row.currency;
        sum.cash += row.cash;
        if (row.rate > 0) sum.rate = row.rate;
    }
    for (const auto& [code, sum] : sums) out.push_back(currency_of(sum));
    return out;
}

}  // namespace

std::string money_str(double value, int decimals) {
    char buf[96];
    // The absolute value is printed so that a minus sign is not counted as a digit when the groups
    // are formed; the sign is put back at the end.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(value));
    const std::string text = buf;
    // With 0 decimals there is no dot: the whole text is then the integer part and the fraction
    // stays empty.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 has 6
        // left at i = 1 and 3 left at i = 4, giving 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return (value < 0 ? "-" : "") + grouped + fraction;
}

account_page build_account_page(const core::views::target_view* view, int tab) {
    // Stands in for a null view, so that the code below needs no null checks beyond the choice of
    // title.
    static const core::views::target_view s_empty;
    const core::views::target_view& v = view ? *view : s_empty;
    account_page page;
    page.base_currency = v.base_currency.str();
    const core::views::acc_row& total = v.total;

    if (!view) {
        page.title = i18n::tr("(no connection configured)");
        page.subtitle = i18n::tr("add a target on the Control page");
    } else {
        page.title = v.label.str();
        if (total.known) {
            // The translated format carries printf places; the texts go in by replacement, so that a "%" in
            // them cannot act as a directive.
            const std::string values[] = {page.base_currency, v.updated.str()};
            std::string s = i18n::tr("%s - updated %s");
            size_t from = 0;
            for (const auto& value : values) {
                const auto at = s.find("%s", from);
                if (at == std::string::npos) break;
                s.replace(at, 2, value);
                // The search goes on behind the inserted text, so a "%s" inside a value is not
                // taken for the next place.
                from = at + value.size();
            }
            page.subtitle = s;
        } else {
            page.subtitle = v.connected ? i18n::tr("waiting for account data") : i18n::tr("not connected");
        }
    }

    const char* captions[] = {i18n::mark("Net Liquidation"), i18n::mark("Maint. Margin"), i18n::mark("Free"),
                              i18n::mark("Change")};
    for (int i = 0; i < 4; ++i) {
        page.cards[i].caption = i18n::tr(captions[i]);
        page.cards[i].value = "-";
        page.cards[i].note = page.base_currency;
    }
    page.cards[2].note = i18n::tr("net liquidation - maint. margin");
    if (total.known) {
        page.cards[0].value = money_str(total.nlv, 2);
        page.cards[1].value = money_str(total.maint_margin, 2);
        if (total.nlv > 0) page.cards[2].value = money_str(total.nlv - total.maint_margin, 2);
        page.cards[3].value = money_str(total.change, 2);
        page.cards[3].status = money_status(total.change);
        // Otherwise util_pct keeps its -1.0 and util_text stays empty, which marks the page as
        // having no utilisation.
        if (total.nlv > 0) {
            page.util_pct = total.maint_margin / total.nlv * 100;
            page.util_text = format_pct(i18n::tr("Margin utilisation  %.1f %%"), page.util_pct);
            page.util_status = util_status_of(page.util_pct);
        }
    }

    // A total is added only for two or more accounts; with a single one it would stand beside the
    // line of that same account.
    if (v.accounts.size() >= 2) page.accounts.push_back(line_of(total, i18n::tr("All")));
    for (const auto& row : v.accounts) page.accounts.push_back(line_of(row, row.account.str()));

    // The "All" tab is there even without accounts, so index 0 is a valid fallback for the tab
    // chosen below.
    page.currency_tabs.push_back(i18n::tr("All"));
    if (v.accounts.size() >= 2)
        for (const auto& row : v.accounts) page.currency_tabs.push_back(row.account.str());
    page.currency_tab = tab >= 1 && tab < static_cast<int>(page.currency_tabs.size()) ? tab : 0;
    page.currencies = currency_lines(v, page.currency_tabs, page.currency_tab);
    return page;
}

}  // namespace core::trading
