#pragma once
// The equity stop of one master account: arms at the first positive money, keeps a stop a percentage below its
// baseline (optionally trailing new highs) and, after two consecutive readings at or below the stop, cancels the
// orders and closes the positions of the protected account, target or login.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "liball/std/qv_mfc_str.h"
#include "src/accountbuffer/acc_protection_facade.h"
#include "src/accountbuffer/acc_protection_setup.h"

class zorbb_acc_protection {
public:
    zorbb_acc_protection(std::shared_ptr<acc_protection_facade> facade, acc_protection_setup setup);
    // Stores the row when it differs from what this protection last loaded or stored, so a protection's last state
    // survives the session; one that changed nothing leaves the row to the others that guard the same account.
    virtual ~zorbb_acc_protection();
    zorbb_acc_protection(const zorbb_acc_protection&) = delete;
    zorbb_acc_protection& operator=(const zorbb_acc_protection&) = delete;

    // One reading of the account's money; answers the state after it.
    int evaluate(double money);
    bool UpdateProtection(bool active, double pct, bool trail);
    double UpdatePct(double pct);
    void set_ref_account(const qv_mfc_str& account);
    void set_reference_loaded(const qv_mfc_str& account);
    bool LoadAccountProtectionDB(const qv_mfc_str& master);
    bool SaveAccountProtectionDB();

    double threshold();
    double ThresholdFactor();
    qv_mfc_str ThresholdStr() const;
    qv_mfc_str get_comment();
    bool is_triggered() const { return state == 2 && active; }

    double pct = 10;
    double baseline = 0;  // 0 or less: not armed
    double stop = 0;
    double last_money = 0;
    // Read from the bridge's message thread without a lock.
    std::atomic<bool> active{true};
    std::atomic<int> state{0};  // 0 watching, 1 trailed, 2 triggered
    bool trail = false;
    int trail_count = 0;
    int confirm_count = 0;
    qv_mfc_str ref_account;
    qv_mfc_str master_account;
    int target_id = 0;

private:
    // The figures of the row as a store would write them.
    struct row_values {
        double pct = 0;
        double baseline = 0;
        double stop = 0;
        bool trail = false;
        bool active = false;
        int state = 0;
        std::string ref_account;
        bool operator==(const row_values&) const = default;
    };

    double stop_for(double base) const { return base * pct / -100 + base; }
    double stop_or_derived() const { return stop > 0 || !(baseline > 0 && pct > 0) ? stop : stop_for(baseline); }
    row_values row() const;
    bool acts_on_all() const;
    void trigger(double money);
    void arm(double money);

    // Consecutive readings below half the baseline; one is taken for incomplete account data, two are real.
    int implausible_count = 0;
    // The row as this protection last loaded or stored it; none before either.
    std::optional<row_values> stored_;
    std::weak_ptr<acc_protection_facade> facade;
    acc_protection_setup setup;
};
