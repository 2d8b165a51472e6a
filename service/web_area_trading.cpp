// The trading area's pages: pending orders with the cancel question, positions, executions, the account page of one
// IB target and the account information of all IB targets. Each page is written in one trip to the core thread.
#include "service/web_area_trading.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <memory>
#include <vector>

#include "src/core/account_views.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/routing/views/account_page.h"
#include "src/routing/views/exec_view.h"
#include "src/routing/views/pending_view.h"
#include "src/session/account_tables.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/on_core.h"
#include "src/session/trading_positions.h"

namespace web::views {

namespace {

using json::boo;
using json::id64;
using json::num;
using json::str;

// A number; a value that is no finite number (a size reported as NaN) as null, which JSON can carry.
// The sort column when within [-1, last] and not excluded, else -1; the direction: "asc" not 0.
int sort_of(const query& q, int last, int excluded = -2) {
    // A missing parameter counts as -1. On the pending page (last 13, excluded 10) a sort of 13 is
    // kept, while 10, 14 and -5 become -1. The default for excluded can never match, since values
    // below -1 are caught first.
    const int sort = static_cast<int>(param_int(q, "sort", -1));
    return sort < -1 || sort > last || sort == excluded ? -1 : sort;
}
// A missing parameter means ascending, and so does any number except 0.
bool asc_of(const query& q) { return param_int(q, "asc", 1) != 0; }

// The local shared_ptr keeps the facade alive during the call. Without a facade the answer is
// false, the same as with no connection.
bool facade_connected() {
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    return ib && ib->connected() > 0;
}

// Also false while there is no facade, so false does not prove that the target is no FA login.
bool is_fa(int id) {
    const std::shared_ptr<ib_api> ib = vlx_app::facade();
    return ib && ib->TARGET_IS_FA(id);
}

// Writes back the sort and direction really used, so a page that asked for a column it may not
// sort by learns that it got -1.
void pending_page(const query& q, json::writer& w) {
    const int sort = sort_of(q, 13, 10);
    const bool asc = asc_of(q);
    const question c = cancel_question();
    w.StartObject();
    boo(w, "tab_view", core::trading::pending_tab_view());
    num(w, "sort", sort);
    boo(w, "asc", asc);
    w.Key("cancel");
    w.StartObject();
    str(w, "title", c.title);
    str(w, "text", c.text);
    boo(w, "ask", c.ask);
    // The page may cancel if it will ask first, or if the stored answer is yes. With the question
    // switched off and another answer stored, both "ask" and "allowed" are false.
    boo(w, "allowed", c.ask || c.preset_yes);
    w.EndObject();
    w.Key("rows");
    w.StartArray();
    for (const auto& r : core::trading::pending_rows(sort, asc)) {
        w.StartObject();
        id64(w, "uid", r.uid);
        str(w, "source", r.source);
        str(w, "srcsymbol", r.srcsymbol);
        str(w, "ticket", r.ticket);
        str(w, "master", r.master);
        str(w, "symbol", r.symbol);
        str(w, "action", r.action);
        str(w, "type", r.type);
        str(w, "size", r.size);
        str(w, "price", r.price);
        str(w, "status", r.status);
        str(w, "role", r.role);
        str(w, "updated", r.updated);
        str(w, "account", r.account);
        boo(w, "buy", r.buy);
        num(w, "status_code", r.status_code);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Sorts by columns 0 to 6, none excluded.
void positions_page(const query& q, json::writer& w) {
    const int sort = sort_of(q, 6);
    const bool asc = asc_of(q);
    w.StartObject();
    boo(w, "tab_view", core::trading::positions_tab_view());
    num(w, "sort", sort);
    boo(w, "asc", asc);
    // The same test as in close_possible, so the page can tell beforehand that a close would be
    // refused. It holds for the moment of writing only.
    boo(w, "connected", facade_connected());
    w.Key("rows");
    w.StartArray();
    for (const auto& r : core::trading::position_rows(sort, asc)) {
        w.StartObject();
        num(w, "uidc", r.uidc);
        str(w, "master", r.master);
        str(w, "symbol", r.symbol);
        str(w, "mtsymbol", r.mtsymbol);
        str(w, "account", r.account);
        str(w, "position", r.position);
        str(w, "avgprice", r.avgprice);
        str(w, "value", r.value);
        num(w, "sign", r.sign);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Sorts by columns 0 to 14, none excluded; other numbers give -1 as on the pages above.
void executions_page(const query& q, json::writer& w) {
    const int sort = sort_of(q, 14);
    const bool asc = asc_of(q);
    w.StartObject();
    boo(w, "tab_view", core::trading::exec_tab_view());
    num(w, "sort", sort);
    boo(w, "asc", asc);
    w.Key("rows");
    w.StartArray();
    for (const auto& r : core::trading::exec_rows(sort, asc)) {
        w.StartObject();
        id64(w, "seq", r.seq);
        str(w, "source", r.source);
        str(w, "srcsymbol", r.srcsymbol);
        str(w, "ticket", r.ticket);
        str(w, "mtprice", r.mtprice);
        str(w, "category", r.category);
        str(w, "position", r.position);
        str(w, "master", r.master);
        str(w, "symbol", r.symbol);
        str(w, "account", r.account);
        str(w, "action", r.action);
        str(w, "size", r.size);
        str(w, "total", r.total);
        str(w, "price", r.price);
        str(w, "costs", r.costs);
        str(w, "time", r.time);
        boo(w, "buy", r.buy);
        num(w, "costs_sign", r.costs_sign);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// The list of targets and the selected target's details come from one snapshot, so the selected id
// is always among the targets written unless there are none.
void account_page(const query& q, json::writer& w) {
    const std::vector<core::views::target_view> views = core::trading::account_view();
    const int target = static_cast<int>(param_int(q, "target"));
    // Stays 0 when no id matches, so a missing or deleted target falls back to the first one. With
    // the ids 3, 5 and 8, target=5 selects index 1 and target=9 selects index 0, which is id 3.
    size_t index = 0;
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].id == target) {
            index = i;
            break;
        }
    // Points into views, so that vector must not be changed or moved from while view is in use. It
    // is null when there are no targets, and build_account_page is called with that null too.
    const core::views::target_view* view = views.empty() ? nullptr : &views[index];
    const core::trading::account_page page =
        core::trading::build_account_page(view, static_cast<int>(param_int(q, "tab")));
    w.StartObject();
    w.Key("targets");
    w.StartArray();
    for (const auto& v : views) {
        w.StartObject();
        num(w, "id", v.id);
        str(w, "label", v.label.str());
        boo(w, "connected", v.connected);
        w.EndObject();
    }
    w.EndArray();
    // The target really shown, which can differ from the one asked for; 0 when there is none.
    num(w, "selected", view ? view->id : 0);
    // The null test comes first, so view->id is read only when there is a target.
    boo(w, "is_fa", view && is_fa(view->id));
    str(w, "title", page.title);
    str(w, "subtitle", page.subtitle);
    str(w, "base_currency", page.base_currency);
    w.Key("cards");
    w.StartArray();
    for (const auto& c : page.cards) {
        w.StartObject();
        str(w, "caption", c.caption);
        str(w, "value", c.value);
        str(w, "note", c.note);
        num(w, "status", c.status);
        w.EndObject();
    }
    w.EndArray();
    json::dbl(w, "util_pct", page.util_pct);
    str(w, "util_text", page.util_text);
    num(w, "util_status", page.util_status);
    w.Key("accounts");
    w.StartArray();
    for (const auto& a : page.accounts) {
        w.StartObject();
        str(w, "account", a.account);
        str(w, "nlv", a.nlv);
        str(w, "margin", a.margin);
        str(w, "free", a.free);
        str(w, "util", a.util);
        num(w, "util_status", a.util_status);
        w.EndObject();
    }
    w.EndArray();
    w.Key("currency_tabs");
    w.StartArray();
    // The length is passed along, so the writer does not have to search for the closing zero and a
    // zero character inside the text would not cut it short.
    for (const auto& t : page.currency_tabs) w.String(t.c_str(), static_cast<rapidjson::SizeType>(t.size()));
    w.EndArray();
    // Comes from the built page and not from the query, so the reader should mark this tab and not
    // the one it requested.
    num(w, "currency_tab", page.currency_tab);
    w.Key("currencies");
    w.StartArray();
    for (const auto& c : page.currencies) {
        w.StartObject();
        str(w, "code", c.code);
        str(w, "balance", c.balance);
        str(w, "rate", c.rate);
        str(w, "value", c.value);
        num(w, "status", c.status);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

// Serves both the whole target, written with an empty account, and a single account. nlv_delta is
// written even when delta_known is false, so the reader must look at the flag before showing the
// change.
void summary_obj(json::writer& w, const std::string& account, const core::trading::acct_summary& s) {
    w.StartObject();
    str(w, "account", account);
    str(w, "master", s.master);
    json::dbl(w, "nlv", s.nlv);
    json::dbl(w, "cash", s.cash);
    json::dbl(w, "maint_margin", s.maint_margin);
    boo(w, "delta_known", s.delta_known);
    json::dbl(w, "nlv_delta", s.nlv_delta);
    boo(w, "delta_since_start", s.delta_since_start);
    w.EndObject();
}

// Reads no query: it always covers all targets of account_targets, and its rows keep the order in
// which the core functions return them.
void acct_info_page(json::writer& w) {
    zorb_globals* g = vlx_app::globals();
    w.StartObject();
    w.Key("targets");
    w.StartArray();
    for (const auto& [id, master] : core::trading::account_targets()) {
        // Read once and used for both arrays below, so they match: summaries[0] belongs to the
        // target as a whole and summaries[i + 1] to accounts[i]. Two accounts give three
        // summaries.
        const std::vector<std::string> accounts = core::trading::account_list(id);
        w.StartObject();
        num(w, "id", id);
        str(w, "master", master);
        // Without the globals the plain id serves as the tag, so the member is present in either
        // case.
        str(w, "tag", g ? g->target_tag(id).str() : std::to_string(id));
        boo(w, "is_fa", is_fa(id));
        w.Key("accounts");
        w.StartArray();
        for (const auto& a : accounts) w.String(a.c_str(), static_cast<rapidjson::SizeType>(a.size()));
        w.EndArray();
        w.Key("summaries");
        w.StartArray();
        // Written before the loop and even when the account list is empty, so each target has at
        // least one summary.
        summary_obj(w, "", core::trading::account_summary(id, ""));
        for (const auto& a : accounts) summary_obj(w, a, core::trading::account_summary(id, a));
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("positions");
    w.StartArray();
    // Positions, orders and executions are each asked for with 0 and stand beside the targets, not
    // inside them. Each row therefore carries its own target id and master, by which the reader
    // joins it to a target.
    for (const auto& p : core::trading::account_positions(0)) {
        w.StartObject();
        num(w, "target", p.target);
        str(w, "master", p.master);
        str(w, "account", p.account);
        str(w, "symbol", p.symbol);
        str(w, "sec_type", p.sec_type);
        str(w, "currency", p.currency);
        json::dbl(w, "position", p.position);
        json::dbl(w, "avg_cost", p.avg_cost);
        id64(w, "conid", p.conid);
        w.EndObject();
    }
    w.EndArray();
    w.Key("orders");
    w.StartArray();
    for (const auto& o : core::trading::account_orders(0)) {
        w.StartObject();
        num(w, "target", o.target);
        str(w, "master", o.master);
        str(w, "account", o.account);
        str(w, "symbol", o.symbol);
        str(w, "action", o.action);
        str(w, "type", o.type);
        str(w, "status", o.status);
        id64(w, "order_id", o.order_id);
        json::dbl(w, "qty", o.qty);
        json::dbl(w, "filled", o.filled);
        json::dbl(w, "limit_price", o.limit_price);
        w.EndObject();
    }
    w.EndArray();
    w.Key("executions");
    w.StartArray();
    for (const auto& e : core::trading::account_executions(0)) {
        w.StartObject();
        num(w, "target", e.target);
        str(w, "master", e.master);
        str(w, "account", e.account);
        str(w, "symbol", e.symbol);
        str(w, "side", e.side);
        str(w, "time", e.time);
        json::dbl(w, "qty", e.qty);
        json::dbl(w, "price", e.price);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}

}  // namespace

// Starts from the defaults of question and changes them only when the stored settings say that the
// question is no longer shown. pending_page turns the result into "ask" and "allowed".
question cancel_question() {
    question c;
    c.title = i18n::tr("Cancel order");
    c.text = i18n::tr(
        "Cancel this order?\n\nThe source does not know about it: its strategy in MetaTrader or TWS still counts on "
        "this order, and a later change or exit of the source may then have nothing to act on.");
    // Without a config handler no setting is read. A missing "show" counts as true, so the
    // question is dropped only when that was stored.
    if (vlx_app::get_config_handler() && !core::stored_bool("/Messages/8/show", true)) {
        c.ask = false;
        // Only a stored answer of 2 counts as yes, and 2 is also the default. Show off with no
        // answer stored allows the cancel without asking; show off with an answer of 1 forbids it.
        c.preset_yes = core::stored_int("/Messages/8/ret", 2) == 2;
    }
    return c;
}

// Makes a core trip of its own, so it tells the state at that moment; the connection can still
// drop before the close itself runs. out is written only when the result is false.
bool close_possible(std::string& out) {
    if (core::actions::on_core([] { return facade_connected(); })) return true;
    out = json::err(i18n::tr("Connection required for this operation"));
    return false;
}

namespace trading {

// All pages run inside this one core trip, which is why the helpers above read the facade and the
// globals directly. A new page needs a branch here.
bool page(const std::string& name, const query& q, json::writer& w) {
    return core::actions::on_core([&] {
        if (name == "close_password") {
            w.StartObject();
            boo(w, "required", password_for_closes());
            w.EndObject();
        } else if (name == "trading_pending") {
            pending_page(q, w);
        } else if (name == "trading_positions") {
            positions_page(q, w);
        } else if (name == "trading_executions") {
            executions_page(q, w);
        } else if (name == "trading_account") {
            account_page(q, w);
        } else if (name == "trading_acct_info") {
            acct_info_page(w);
        } else {
            // Leaves before anything was written, so for an unknown name the writer is still empty
            // and the caller can give another answer.
            return false;
        }
        return true;
    });
}

}  // namespace trading

const area& area_trading() {
    // Built at the first call, which C++ makes safe for several threads at once, and kept until
    // the program ends, so the returned reference stays valid.
    static const area record{"trading", trading::page, trading::action, trading::needs_password, nullptr};
    return record;
}

}  // namespace web::views
