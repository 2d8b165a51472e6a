/*
 * Runs an equity stop as a small state machine driven by evaluate. The first usable reading arms
 * it, later ones trail, confirm or trigger it, and a trigger stays until a reload, a new reference
 * account or a new arming clears it. Changes of baseline and the trigger are stored at once, while
 * other differences are caught by comparing the row with stored_ at destruction. Closing goes
 * through the weakly held facade, and its outcome is both logged and shown to the operator.
 */
#include "src/accountbuffer/zorbb_acc_protection.h"

#include <exception>
#include <string>

#include "src/accountbuffer/account_protection_db.h"
#include "src/core/core_events.h"
#include "src/core/zorbex_log.h"

namespace {

using text = gtstring<char>;

std::string join_or_none(const std::vector<std::string>& items) {
    if (items.empty()) return "none";
    std::string out;
    for (const auto& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

}  // namespace

zorbb_acc_protection::zorbb_acc_protection(std::shared_ptr<acc_protection_facade> f, acc_protection_setup s)
    : facade(f), setup(std::move(s)) {}

zorbb_acc_protection::~zorbb_acc_protection() {
    try {
        // An unchanged protection must not write back what it loaded over what another one stored since: the
        // login's own protection loads the row a target's protection guards too, and goes last at the close.
        if (!stored_ || *stored_ != row()) SaveAccountProtectionDB();
    } catch (...) {
        // A destructor must not throw; the failed store was logged by the database.
    }
}

bool zorbb_acc_protection::acts_on_all() const { return ref_account.empty() || ref_account.cmpi("All") == 0; }

// With money 100000 and pct 10 the stop becomes 90000 and the risk 10000. Storing at once lets a
// restart go on from this baseline instead of arming at a later, possibly lower reading.
void zorbb_acc_protection::arm(double money) {
    baseline = money;
    stop = stop_for(baseline);
    confirm_count = 0;
    implausible_count = 0;
    state = 0;
    zorbex_log::printa(setup.main_log, 3, text("evaluate"), true,
                       "Account protection ARMED: master=%s ref=%s baseline=%.0f stop=%.0f risk-amount=%.0f "
                       "(%.2f%%)",
                       master_account, ref_account, baseline, stop, baseline - stop, pct);
    SaveAccountProtectionDB();
    core::notify(4, state, 0);
}

int zorbb_acc_protection::evaluate(double money) {
    const int old_state = state;
    // Written as a negation so that NaN is refused together with zero and negative money.
    if (!(money > 0)) return old_state;
    // Recorded before the active check, so UpdatePct and ThresholdFactor have a current figure
    // even while the stop is off.
    last_money = money;
    if (!active) return old_state;
    if (pct <= 0 || pct >= 100) return old_state;
    if (baseline <= 0) {
        arm(money);
    } else if (old_state == 2) {
        // Once triggered, further readings are ignored, so the close orders are not sent again
        // with each one.
        return 2;
    } else if (money < 0.5 * baseline) {
        // This test comes before the normal stop test, because such a reading would also lie below
        // most stops. With a baseline of 100000, a single 40000 is skipped and a second one
        // triggers.
        if (implausible_count++ == 0) {
            zorbex_log::printa(setup.main_log, 2, text("evaluate"), true,
                               "Account protection: ignoring implausible complete money=%.0f (baseline=%.0f)", money,
                               baseline);
            return state;
        }
        // The same collapse reported twice in a row is real: a loss of more than half must still stop.
        trigger(money);
    } else {
        // A plausible reading breaks the run, so two collapses with a normal figure between them
        // do not trigger.
        implausible_count = 0;
        if (money > baseline) {
            confirm_count = 0;
            state = 0;
            if (trail) {
                state = 1;
                // With pct 10, a rise from 100000 to 110000 moves the stop from 90000 to 99000.
                // Without trail, baseline and stop stay where they were armed.
                baseline = money;
                stop = stop_for(baseline);
                ++trail_count;
                zorbex_log::printa(setup.main_log, 3, text("evaluate"), true,
                                   "account protection baseline trailed up: baseline=%.0f stop=%.0f", baseline, stop);
                SaveAccountProtectionDB();
                core::notify(4, state, 0);
            }
        } else if (money <= stop) {
            // The count is tested before it is raised: the first reading at or below the stop only
            // warns, the second triggers. One above the stop clears the count.
            if (confirm_count++ == 0) {
                zorbex_log::printa(setup.main_log, 2, text("evaluate"), true,
                                   "Account protection: money=%.0f <= stop=%.0f (%d/2) - awaiting confirmation", money,
                                   stop, confirm_count);
            } else {
                trigger(money);
            }
        } else {
            confirm_count = 0;
            state = 0;
        }
    }
    // arm and trigger change state themselves, so it is compared with the value saved on entry.
    // This event goes out only on a real change of state.
    if (state != old_state) core::notify(5, 0, 0);
    return state;
}

// The state is set and stored before the facade is called. If closing fails, the trigger still
// stands and later readings do not repeat it.
void zorbb_acc_protection::trigger(double money) {
    state = 2;
    const bool all = acts_on_all();
    const std::string subject = all ? std::string("All accounts") : ref_account.str();
    zorbex_log::printa(setup.main_log, 2, text("evaluate"), true,
                       "Account protection triggered for <%s>: money=%.0f <= stop=%.0f (baseline=%.0f, risk=%.2f%% = "
                       "%.0f). %s. Please check the copier and your IBKR account.",
                       subject, money, stop, baseline, pct, baseline - stop,
                       all ? "Cancelling all orders and closing all positions" : "Closing this account's positions");
    SaveAccountProtectionDB();

    // What the facade actually did is what the operator is told, including that nothing could be done.
    std::string outcome;
    int cancelled = 0;
    // The locked pointer keeps the facade alive until the call is done.
    if (auto f = facade.lock()) {
        try {
            cancel_close_result r;
            // A single reference account takes precedence over the target. With "All", a target_id
            // of 3 closes that target alone, and 0 or less closes the whole login.
            if (!all) r = f->CANCEL_AND_CLOSE_ACCOUNT(ref_account, 100);
            else if (target_id <= 0) r = f->CANCEL_AND_CLOSE(100);
            else r = f->CANCEL_AND_CLOSE_TARGET(target_id, 100);
            cancelled = r.cancelled;
            outcome = "Account protection for <" + subject + ">: " + std::to_string(r.cancelled) +
                      " order(s) cancelled, close orders=[" + join_or_none(r.close_orders) + "]";
        } catch (const std::exception& e) {
            outcome = "Account protection for <" + subject + ">: cancelling and closing failed: " + e.what();
        } catch (...) {
            outcome = "Account protection for <" + subject + ">: cancelling and closing failed";
        }
    } else {
        outcome = "Account protection for <" + subject +
                  ">: nothing was cancelled or closed - the IB connection is not available";
    }
    zorbex_log::printa(setup.main_log, 2, text("evaluate"), true, "%s", outcome);
    core::notify(4, 2, cancelled);
    core::notify_with(19, core::user_message{"Account protection", outcome, true}, 0);
}

// The switch and trail are taken over even when the percentage is refused and false is returned.
// An armed stop moves with the new pct on the same baseline: 100000 at 5 percent gives 95000.
// Nothing is stored here.
bool zorbb_acc_protection::UpdateProtection(bool on, double new_pct, bool new_trail) {
    active = on;
    trail = new_trail;
    if (!(new_pct > 0 && new_pct < 100)) return false;
    pct = new_pct;
    if (baseline > 0) stop = stop_for(baseline);
    if (setup.main_log)
        zorbex_log::printa(setup.main_log, 3, text("UpdateProtection"), false,
                           "Account protection updated: enabled=%d pct=%.8f offset=%.0f threshold=%.0f trail=%d ",
                           int(active), pct, baseline, stop, int(trail));
    return true;
}

double zorbb_acc_protection::UpdatePct(double value) {
    // A negative percentage also restarts the baseline at the latest reading: -5 with money at
    // 80000 gives baseline 80000 and stop 76000. A positive one keeps the baseline.
    if (value > -100 && value < 0) {
        baseline = last_money;
        value = -value;
    }
    // A refused value is answered with the current stop, an accepted one with 1.0, so the result
    // is not a plain success flag.
    if (!(value > 0 && value < 100)) return stop;
    pct = value;
    if (baseline > 0) stop = stop_for(baseline);
    SaveAccountProtectionDB();
    if (setup.main_log)
        zorbex_log::printa(setup.main_log, 3, text("UpdatePct"), false,
                           "Account protection percentage updated: enabled=%d pct=%.8f offset=%.0f threshold=%.0f "
                           "trail=%d ",
                           int(active), pct, baseline, stop, int(trail));
    return 1.0;
}

void zorbb_acc_protection::set_ref_account(const qv_mfc_str& account) {
    const qv_mfc_str wanted = account.empty() ? qv_mfc_str("All") : account;
    // Choosing the same account again must not disarm a running stop.
    if (wanted.cmpi(ref_account) == 0) return;
    ref_account = wanted;
    confirm_count = 0;
    implausible_count = 0;
    state = 0;
    // The old baseline measured other money, so it is dropped and the next evaluated reading arms
    // afresh.
    baseline = 0;
    stop = 0;
    zorbex_log::printa(setup.main_log, 3, text("set_ref_account"), true, "Account protection reference account -> %s",
                       ref_account);
    core::notify(4, state, 0);
}

void zorbb_acc_protection::set_reference_loaded(const qv_mfc_str& account) {
    ref_account = account.empty() ? qv_mfc_str("All") : account;
}

bool zorbb_acc_protection::LoadAccountProtectionDB(const qv_mfc_str& master) {
    // These defaults are set before the read, so without a row the protection starts unarmed on
    // all accounts. pct, active and trail then keep their present values.
    master_account = master;
    ref_account = "All";
    confirm_count = 0;
    implausible_count = 0;
    state = 0;
    baseline = 0;
    stop = 0;
    bool read = false;
    if (!setup.data_folder.empty()) {
        account_protection_db store(setup.db_log, setup.data_folder);
        read = store.load_zorbb_acc_protection(this);
    }
    if (active) {
        if (pct > 0 && baseline > 0 && stop <= 0) stop = stop_for(baseline);
    } else {
        // An inactive protection forgets its baseline, so switching it on later arms from current
        // money rather than from an old level.
        baseline = 0;
        stop = 0;
    }
    // A stored trigger is not carried over a restart or a reload.
    state = 0;
    confirm_count = 0;
    zorbex_log::printa(setup.main_log, 3, text("LoadAccountProtectionDB"), true,
                       "Account protection loaded: master=%s ref=%s active=%d offset=%.0f threshold=%.0f pct=%.2f%%",
                       master_account, ref_account, int(active), baseline, stop, pct);
    // Taken after the adjustments above, so that they do not count as a change and make the
    // destructor write the row.
    stored_ = row();
    return read;
}

bool zorbb_acc_protection::SaveAccountProtectionDB() {
    // Without an account there is no row, and without a folder no store to write it to.
    if (master_account.empty() || setup.data_folder.empty()) return false;
    account_protection_db store(setup.db_log, setup.data_folder);
    // After a failed store stored_ keeps its old value, so the destructor still sees a difference
    // and tries again.
    if (!store.save_zorbb_acc_protection(this)) return false;
    stored_ = row();
    return true;
}

// Uses the derived stop, as threshold() does when saving, so that the comparison sees the figures
// a store would write.
zorbb_acc_protection::row_values zorbb_acc_protection::row() const {
    return {pct, baseline, stop_or_derived(), trail, active.load(), state.load(), ref_account.str()};
}

double zorbb_acc_protection::threshold() {
    stop = stop_or_derived();
    return stop;
}

double zorbb_acc_protection::ThresholdFactor() {
    threshold();
    if (stop >= last_money) return 1;
    if (last_money >= baseline || stop <= 0 || baseline - stop <= 0) return 0;
    // Shows how much of the distance to the stop is used up: 0 at the baseline, 1 at the stop.
    // With baseline 100000, stop 90000 and money 97000 it is 0.3.
    return 1 - (last_money - stop) / (baseline - stop);
}

qv_mfc_str zorbb_acc_protection::ThresholdStr() const {
    qv_mfc_str out;
    if (stop > 0) out.FormatV("%.0f", stop);
    return out;
}

qv_mfc_str zorbb_acc_protection::get_comment() {
    qv_mfc_str out;
    if (!active) return qv_mfc_str("Account protection not active");
    // Fills in a missing stop first, so the text does not show 0 for an armed protection.
    threshold();
    if (state == 2)
        out.FormatV("Account protection triggered. Money below threshold=%.0f.  Offset=%.0f", stop, baseline);
    else
        out.FormatV("Account protection enabled. Threshold=%.0f.  Offset=%.0f.  Trail count=%d", stop, baseline,
                    trail_count);
    return out;
}
