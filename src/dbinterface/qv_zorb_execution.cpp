/*
 * Works out how much better or worse IB filled than MetaTrader, in price and in cost, and renders
 * an execution as a log line or an HTML table row. The cost figure builds on the price difference,
 * and the object's fields are only read.
 */
#include "src/dbinterface/qv_zorb_execution.h"

#include <chrono>

#include "src/contracts/html_text.h"
#include "src/ibutcontract/contract_session.h"
#include "src/ibutcontract/zorb_contract_map.h"

double qv_zorb_execution::ib_mt_price_diff_signed() const {
    if (!(mt_price > 0 && price > 0)) return 0.0;
    // With mt_price 10.5 and price 10.0 a buy gives 0.5 and a sell gives -0.5.
    return buy ? mt_price - price : price - mt_price;
}

double qv_zorb_execution::ib_mt_costs_diff_signed(double) const {
    const double d = ib_mt_price_diff_signed();
    double m = 1.0;
    if (conid > 0) {
        if (auto map = contract_session::contract_map())
            if (auto contract = map->uid_to_contract(conid)) m = contract->multiplier();
        if (!(m > 0)) m = 1.0;
    }
    const double f = factor > 0 ? factor : 1.0;
    // For example, factor 0 counts as 1, so 2 shares with multiplier 100 and a difference of 0.5
    // give 1 x (2 x 100 x 0.5) = 100.
    return f * (shares * m * d);
}

void qv_zorb_execution::log(text& out) const {
    out.format_v("%s %d %s @%.8f ticket=%s posid=%llu uid=%lld", buy ? "BOT" : "SLD", shares, ib_symbol.c_str(), price,
                 ticket.c_str(), static_cast<unsigned long long>(positionid), static_cast<long long>(uid));
    out.append_format_v(" acc=%s ib-vol=%.0f cat=%s time=%s id=%s", account.c_str(), position_after, category.c_str(),
                        time.c_str(), execid.c_str());
}

void qv_zorb_execution::to_html(text& out) const {
    // Text fields go through this helper so that markup characters in them cannot break the table;
    // numbers are formatted directly.
    const auto cell = [&out](const text& value) {
        out += "<td align=\"center\">";
        out += html_escape(value.str()).c_str();
        out += "</td>";
    };
    out = text("<tr>");
    cell(ib_symbol);
    cell(mt_symbol);
    out += buy ? "<td class=\"pos_size\" align=\"center\">BOT</td>" : "<td class=\"neg_size\" align=\"center\">SLD</td>";
    out.append_format_v("<td align=\"center\">%d</td>", shares);
    out.append_format_v("<td align=\"center\">%.8f</td>", price);
    out.append_format_v("<td align=\"center\">%.8f</td>", mt_price);
    cell(ticket);
    out.append_format_v("<td align=\"center\">%llu</td>", static_cast<unsigned long long>(positionid));
    cell(category);
    cell(account);
    cell(mt_account);
    out.append_format_v("<td align=\"center\">%.0f</td>", position_after);
    cell(time);
    cell(execid);
    out += "</tr>";
}

qv_zorb_execution::text qv_zorb_execution::VirtualId(uint64_t number) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    text id;
    // Number 7 at 1000 ms gives "qvvex_7_1000". The same number within the same millisecond gives
    // the same id, so callers must vary the number to keep ids distinct.
    id.format_v("qvvex_%llu_%lld", static_cast<unsigned long long>(number), static_cast<long long>(ms));
    return id;
}
