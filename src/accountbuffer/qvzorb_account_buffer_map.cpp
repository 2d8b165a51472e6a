/*
 * Keeps one buffer per account of the master login and feeds their summed money to the login's
 * equity stop. initial_account_information builds the buffers and loads the stop's stored row, and
 * update_account_value then routes each reading to its buffer. Readings alone do not move the
 * stop: evaluate_protection has to be called to pass the current sum on. The key that counts as
 * money is static, so it is shared by every buffer and every map.
 */
#include "src/accountbuffer/qvzorb_account_buffer_map.h"

#include "src/accountbuffer/zorbb_acc_protection.h"
#include "src/contracts/ib_text.h"
#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/core/zorbex_log.h"

namespace {
constexpr int margin_key = 63;
}

// The protection gets its copy of setup before the last initializer moves it away, which relies on
// protection_ being declared before setup_. The facade is held weakly here, so the map does not
// keep it alive.
qvzorb_account_buffer_map::qvzorb_account_buffer_map(std::shared_ptr<acc_protection_facade> facade,
                                                     acc_protection_setup setup, const qv_mfc_str& text, int money_key)
    : qv_string_to_shared_pointer<qvzorb_account_buffer>(gtstring<char>("qv_string_to_shared_pointer"), true),
      protection_(std::make_shared<zorbb_acc_protection>(facade, setup)),
      facade_(facade),
      setup_(std::move(setup)) {
    // The reset sets the money key to 12, so the caller's key has to be assigned after it.
    reset(text, 12);
    qvzorb_account_buffer::__id_available_money = money_key;
}

// Drops the map's share while the other members still exist. If it is the last one, the
// protection's destructor runs here and may store its row.
qvzorb_account_buffer_map::~qvzorb_account_buffer_map() { protection_.reset(); }

// Clears the login's data and all buffers, and with them each account's initial money. The
// protection, account_changed and books_reset stay as they are.
void qvzorb_account_buffer_map::reset(const qv_mfc_str&, int money_key) {
    qv_lock hold(*this);
    demo = false;
    account_list_ = "";
    master_account_ = "";
    base_currency_ = "";
    finish_text_ = "";
    fa = 0;
    account_count = 1;
    qvzorb_account_buffer::__id_available_money = money_key;
    items.clear();
}

bool qvzorb_account_buffer_map::initial_account_information(const gtstring<char>& accounts,
                                                            const gtstring<char>& master, int new_fa, int new_demo) {
    qv_lock hold(*this);
    demo = new_demo > 0;
    // A repeated report for the same master keeps the buffers, so their initial money and the
    // running stop survive. Only demo and fa are refreshed, and account_changed goes back to
    // false.
    if (!master_account_.empty() && master_account_.cmpi(master) == 0) {
        account_changed = false;
    } else {
        const qv_mfc_str previous = account_list_;
        // The first login after a reset finds no master and so does not set the flag; only a
        // switch from one master to another does.
        if (!master_account_.empty()) account_changed = true;
        master_account_ = master;
        account_list_ = accounts;
        items.clear();
        std::vector<gtstring<char>> pieces;
        accounts.split(pieces, gtstring<char>(","));
        for (const auto& id : pieces)
            if (!id.empty()) items[id] = std::make_shared<qvzorb_account_buffer>(qv_mfc_str(id));
        account_count = int(pieces.size());
        // The protection must belong to the new master before the books are emptied and listeners
        // are told its state.
        LoadAccountProtectionDB(master_account_);
        if (books_reset) books_reset();
        core::notify(4, protection_ ? int(protection_->state) : 0, 0);
        if (account_changed)
            zorbex_log::printa(setup_.main_log, 2, gtstring<char>("initial_account_information"), true,
                               "account changed from <%s> to <%s> #accounts=%d demo=%d", previous, account_list_,
                               account_count, new_demo);
    }
    fa = new_fa;
    return account_changed;
}

bool qvzorb_account_buffer_map::update_account_value(int key, double value, const gtstring<char>& account,
                                                     const gtstring<char>&, bool) {
    if (account.empty()) return false;
    bool taken = false;
    if (auto buffer = get(qv_mfc_str(account))) {
        if (key == qvzorb_account_buffer::__id_available_money) {
            buffer->money(value);
            taken = true;
        } else if (key == margin_key) {
            buffer->margin(value);
            taken = true;
        }
    }
    // This runs even when the account is unknown. It only stamps the time and its answer is not
    // used, so no order can result from it.
    if (key == qvzorb_account_buffer::__id_available_money) check_account_protection();
    return taken;
}

void qvzorb_account_buffer_map::account_update_finished(double, double, double, double, const gtstring<char>&,
                                                        const gtstring<char>&, const gtstring<char>& currency,
                                                        const gtstring<char>& text) {
    qv_lock hold(*this);
    base_currency_ = currency;
    finish_text_ = text;
}

double qvzorb_account_buffer_map::SumMoney(bool with_init, const qv_mfc_str& account) const {
    return total(account, [&](const qvzorb_account_buffer& b) {
        return with_init ? b.money_unlocked() - b.init_money_unlocked() : b.money_unlocked();
    });
}

// Adds up each account's first positive money. An account without one adds 0, though its current
// money still counts in SumMoney.
double qvzorb_account_buffer_map::SumInitMoney(const qv_mfc_str& account) const {
    return total(account, [](const qvzorb_account_buffer& b) { return b.init_money(); });
}

double qvzorb_account_buffer_map::margin(bool, const qv_mfc_str& account) const {
    return total(account, [](const qvzorb_account_buffer& b) { return b.margin_value(); });
}

double qvzorb_account_buffer_map::margin_level_percent() const {
    // The lock is held across both sums so that they cover the same set of accounts. total takes
    // it again, so it has to be re-entrant. Money of 50000 over a margin of 20000 gives 250; no
    // margin gives 0.
    qv_lock hold(*this);
    const double total_margin = margin(false, qv_mfc_str());
    return total_margin > 0 ? SumMoney(false, qv_mfc_str()) / total_margin * 100 : 0;
}

double qvzorb_account_buffer_map::profit_percentage() const {
    qv_lock hold(*this);
    // The percentage is taken on the sums, not averaged over accounts: bases of 10000 and 30000
    // with 42000 now give 5.
    const double init = SumInitMoney(qv_mfc_str());
    return init > 0 ? (SumMoney(false, qv_mfc_str()) - init) / init * 100 : 0;
}

// Unlike check_account_protection, this also requires the protection to be active, so a trigger
// stops counting once it is switched off.
bool qvzorb_account_buffer_map::acc_protection_triggered() const {
    return protection_ && protection_->state == 2 && protection_->active;
}

bool qvzorb_account_buffer_map::check_account_protection() {
    last_check_ms = core::steady_ms();
    return protection_ && protection_->state == 2;
}

bool qvzorb_account_buffer_map::evaluate_protection() {
    if (!protection_) return false;
    const qv_mfc_str master = master_account();
    // A protection without a master cannot store its row, so it takes over the login's account
    // before the first evaluation.
    if (protection_->master_account.empty() && !master.empty()) protection_->master_account = master;
    auto facade = facade_.lock();
    // While the target cannot trade, the reading is dropped. It neither arms the stop nor counts
    // as a confirmation, so a trigger is not spent when nothing could be closed.
    if (!facade || !facade->can_place_orders()) return false;
    const qv_mfc_str& ref = protection_->ref_account;
    // An empty reference or "All" protects the sum of all accounts; any other is measured on its
    // own money.
    const double money = (!ref.empty() && ref.cmpi("All") != 0) ? SumMoney(false, ref) : SumMoney(false, qv_mfc_str());
    // An unknown reference account, or accounts without a reading yet, sum to 0, which must not
    // pass for a total loss.
    if (money <= 0) return false;
    last_check_ms = core::steady_ms();
    return protection_->evaluate(money) == 2;
}

qv_mfc_str qvzorb_account_buffer_map::get_title() const {
    qv_lock hold(*this);
    return master_account_;
}

std::shared_ptr<qvzorb_account_buffer> qvzorb_account_buffer_map::get(const qv_mfc_str& account) const {
    return qv_string_to_shared_pointer<qvzorb_account_buffer>::get(account);
}

// Appends to the caller's list, so the count returned includes whatever was in it before.
int qvzorb_account_buffer_map::get_account_list(std::vector<qv_mfc_str>& out) const {
    qv_lock hold(*this);
    for (const auto& [id, b] : items) out.emplace_back(id);
    return int(out.size());
}

int qvzorb_account_buffer_map::get_account_vec(std::vector<std::shared_ptr<qvzorb_account_buffer>>& out) const {
    qv_lock hold(*this);
    for (const auto& [id, b] : items) out.push_back(b);
    return int(out.size());
}

qv_mfc_str qvzorb_account_buffer_map::id_available_money_str() const {
    return qv_mfc_str(ib_text::account_ident_to_string(id_available_money()));
}

bool qvzorb_account_buffer_map::LoadAccountProtectionDB(const qv_mfc_str& master) {
    return protection_ && protection_->LoadAccountProtectionDB(master);
}

qv_mfc_str qvzorb_account_buffer_map::master_account() const {
    qv_lock hold(*this);
    return master_account_;
}

qv_mfc_str qvzorb_account_buffer_map::base_currency() const {
    qv_lock hold(*this);
    return base_currency_;
}
