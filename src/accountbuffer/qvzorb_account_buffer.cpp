/*
 * Holds the latest money and margin of one account, and the first positive money as the base for
 * its profit. Readings come in through update_account_value or the setters, and the locked readers
 * return them.
 */
#include "src/accountbuffer/qvzorb_account_buffer.h"

int qvzorb_account_buffer::__id_available_money = 12;

namespace {
constexpr int margin_key = 63;  // MaintMarginReq
}

qvzorb_account_buffer::qvzorb_account_buffer(const qv_mfc_str& account) { reset(account); }

void qvzorb_account_buffer::reset(const qv_mfc_str& account) {
    qv_lock hold(*this);
    money_ = 0;
    init_money_ = 0;
    margin_ = 0;
    account_ = account;
}

void qvzorb_account_buffer::money(double value) {
    qv_lock hold(*this);
    // A zero or negative first reading must not become the base, since profit_percentage divides
    // by it. With readings 0, 50000 and 55000 the base is 50000 and the profit 10 percent.
    if (value > 0 && init_money_ == 0) init_money_ = value;
    money_ = value;
}

void qvzorb_account_buffer::margin(double value) {
    qv_lock hold(*this);
    margin_ = value;
}

bool qvzorb_account_buffer::update_account_value(int key, double value, const gtstring<char>&, bool) {
    if (key == __id_available_money) {
        money(value);
        return true;
    }
    if (key == margin_key) {
        margin(value);
        return true;
    }
    // Other keys are left to the caller, which learns from false that nothing was stored.
    return false;
}

double qvzorb_account_buffer::profit_percentage() const {
    qv_lock hold(*this);
    return init_money_ > 0 ? (money_ - init_money_) / init_money_ * 100 : 0;
}

double qvzorb_account_buffer::init_money() const {
    qv_lock hold(*this);
    return init_money_;
}

double qvzorb_account_buffer::margin_value() const {
    qv_lock hold(*this);
    return margin_;
}
