// The trading area's actions: cancel one pending order, close picked positions, close every position, close by
// account or contract, refresh the FA information. Each checks the request against the state read on the core
// thread and then calls one operation; the three closes may need the operator's password.
#include <rapidjson/document.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "service/web_area_trading.h"
#include "src/config/i18n.h"
#include "src/ib/ib_api.h"
#include "src/session/account_tables.h"
#include "src/session/app.h"
#include "src/session/on_core.h"
#include "src/session/position_actions.h"
#include "src/session/trading_positions.h"

namespace web::views::trading {

namespace {

int cancel_order(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t uid = json::jint(body, "uid", 0);
    note = "uid=" + std::to_string(uid);
    const question c = core::actions::on_core([] { return cancel_question(); });
    if (!c.ask && !c.preset_yes)
        return refuse(out, 409, "Cancelling an order is answered No in the Confirmations settings.");
    if (uid < 1) {
        out = json::err("invalid order uid");
        return 400;
    }
    if (!core::actions::cancel_order(uid))
        return refuse(out, 409,
                       "The cancel could not be sent. The copier's log names the reason; the order may still be "
                       "working - check it in TWS.");
    out = kDone;
    return 200;
}

int close_selected(const rapidjson::Value& body, std::string& out, std::string& note) {
    std::vector<core::actions::position_ref> picked;
    const auto rows = body.IsObject() ? body.FindMember("rows") : rapidjson::Value::ConstMemberIterator();
    if (body.IsObject() && rows != body.MemberEnd() && rows->value.IsArray()) {
        const auto table = core::actions::on_core([] { return core::trading::position_rows(-1, true); });
        for (const auto& element : rows->value.GetArray()) {
            const int64_t uidc = json::jint(element, "uidc", -1);
            const std::string account = json::jstr(element, "account");
            for (const auto& r : table)
                if (r.uidc == uidc && r.account == account) {
                    picked.push_back({r.uidc, r.account, r.symbol});
                    break;
                }
        }
    }
    note = "rows=" + std::to_string(picked.size());
    if (picked.empty()) return refuse(out, 400, "No position selected.");
    if (!close_possible(out)) return 409;
    const core::actions::close_rows_result r = core::actions::close_position_rows(picked);
    note += " unclaimed=" + std::to_string(r.unclaimed) + " closed=" + std::to_string(r.closed);
    // Rows no connected target owns are answered as such; rows it owns for which nothing went out (a login that may
    // not trade, a contract not known, a close already working) are no success, as in close_all.
    if (r.closed == 0 && r.unclaimed == 0)
        return refuse(out, 409, i18n::mark("No closing order could be sent - see the log."));
    out = "{\"closed\":" + std::to_string(r.closed) + ",\"unclaimed\":" + std::to_string(r.unclaimed) + "}";
    return 200;
}

// What went out is answered: a close that sent nothing (a target that may not trade, a contract not known) is no
// success, nor is one that left some positions open.
int close_all(std::string& out, std::string& note) {
    if (core::actions::on_core([] { return core::trading::position_rows(-1, true).empty(); }))
        return refuse(out, 409, "There are no open positions.");
    if (!close_possible(out)) return 409;
    const core::actions::close_all_result r = core::actions::close_all_positions();
    note = "held=" + std::to_string(r.held) + " closed=" + std::to_string(r.closed);
    if (r.closed == 0) return refuse(out, 409, i18n::mark("No closing order could be sent - see the log."));
    out =
        "{\"closed\":" + std::to_string(r.closed) + ",\"left\":" + std::to_string(std::max(0, r.held - r.closed)) + "}";
    return 200;
}

int acct_close(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int target = static_cast<int>(json::jint(body, "target", 0));
    const std::string account = json::jstr(body, "account");
    const int64_t conid = json::jint(body, "conid", 0);
    note = "target=" + std::to_string(target) + " account=" + account + " conid=" + std::to_string(conid);
    int counted = 0, at_terminal = 0;
    bool currency = false;
    core::actions::on_core([&] {
        for (const auto& p : core::trading::account_positions(target)) {
            const bool in_scope = account.empty() ? (conid == 0 || p.conid == conid)
                                                  : (p.account == account && (conid == 0 || p.conid == conid));
            if (!in_scope || p.position == 0) continue;  // a size that is no number counts as held
            ++counted;
            if (core::actions::at_terminal(p.target)) ++at_terminal;
            if (conid != 0 && (p.sec_type == "CASH" || p.sec_type == "cash")) currency = true;
        }
    });
    if (currency)
        return refuse(out, 409,
                       "A currency position is not closed from here - closing an FX balance is a conversion, not "
                       "position management.");
    if (counted == 0) return refuse(out, 409, "There is no open position in this scope.");
    const int sent = core::actions::on_core([&] { return core::trading::account_close(target, account, conid); });
    note += " sent=" + std::to_string(sent);
    // Positions were in scope and no closing order went out (a login not verified, a contract not known, a close
    // already working, only cash held; a MetaTrader position is closed at its terminal only): no success, as in
    // close_all. A refusal of the whole target (-1) is answered as such.
    if (sent == 0 || (sent < 0 && at_terminal > 0))
        return refuse(out, 409, i18n::mark("No closing order could be sent - see the log."));
    out = "{\"sent\":" + std::to_string(sent) + "}";
    return 200;
}

int fa_update(std::string& out) {
    core::actions::on_core([] {
        if (const std::shared_ptr<ib_api> ib = vlx_app::facade()) ib->UPDATE_FA_INFORMATION(0);
    });
    out = kDone;
    return 200;
}

}  // namespace

int action(const std::string& name, const rapidjson::Value& body, std::string& out, std::string& note) {
    if (name == "trading_cancel_order") return cancel_order(body, out, note);
    if (name == "trading_close_selected") return close_selected(body, out, note);
    if (name == "close_all_positions") return close_all(out, note);
    if (name == "trading_acct_close") return acct_close(body, out, note);
    if (name == "trading_fa_update") return fa_update(out);
    return -1;
}

bool needs_password(const std::string& name) {
    if (name == "trading_acct_close" || name == "trading_close_selected" || name == "close_all_positions")
        return password_for_closes();
    return false;
}

}  // namespace web::views::trading
