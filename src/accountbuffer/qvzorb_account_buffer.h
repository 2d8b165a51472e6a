#pragma once
// The money and margin figures of one account of the master login.
#include "liball/std/gtstring.h"
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mutex.h"

class qvzorb_account_buffer : public qv_mutex {
public:
    explicit qvzorb_account_buffer(const qv_mfc_str& account);
    virtual void reset(const qv_mfc_str& account);

    void money(double value);
    void margin(double value);
    double money(bool with_init) const { return with_init ? money_ - init_money_ : money_; }
    bool update_account_value(int key, double value, const gtstring<char>& currency, bool flag);
    double profit_percentage() const;

    double init_money() const;
    double margin_value() const;
    // Without the lock, as the summing readers take them.
    double money_unlocked() const { return money_; }
    double init_money_unlocked() const { return init_money_; }
    const qv_mfc_str& account() const { return account_; }

    // The key that counts as money for every buffer (12, NetLiquidation, at start).
    static int __id_available_money;

private:
    double money_ = 0;
    double init_money_ = 0;  // the first positive money seen
    double margin_ = 0;
    qv_mfc_str account_;
};
