#pragma once
// One target the copier copies into: an IB login, a MetaTrader target or a Client Mode group.
//
// Published records are shared by the core thread, the sources' dispatch threads, the send threads and the
// frontends through snapshots of the global state's target list. A change is made on a copy that is stored and
// then published; only `enabled` (switching the target on or off) and `ap_baseline` (arming the protection) are
// changed in place on a published record, which is why these two are atomics.
#include <atomic>
#include <cstdint>

#include "liball/std/qv_mfc_str.h"
#include "src/dbinterface/three_state.h"

// A text field that is also its const accessor: `t.label` is the field, `t.label()` answers a copy of it.
class target_text : public qv_mfc_str {
public:
    using qv_mfc_str::qv_mfc_str;
    using qv_mfc_str::operator=;
    target_text() = default;
    target_text(const qv_mfc_str& s) : qv_mfc_str(s) {}
    qv_mfc_str operator()() const { return *this; }
};

class zorbex_target {
public:
    using text = qv_mfc_str;

    enum kinds { ib_login = 0, mt_target = 1, client_group = 2 };

    zorbex_target() = default;
    // Copies every field, `simulated` included, the atomics by value.
    zorbex_target(const zorbex_target& o);
    zorbex_target& operator=(const zorbex_target& o);
    virtual ~zorbex_target() = default;

    // The TWS API client id an account has always used: FNV-1a 64 of its bytes, low 31 bits, never 0.
    static int default_client_id(const text& master_account);

    // Override of the house setting flatten on flat (three_state_on).
    int flatten_on_flat = -1;
    int target_id = 0;
    // Display name; for a Client Mode group the group's name.
    target_text label;
    text host;
    int port = 0;
    // 0: not set; the default client id of the master account is used.
    int client_id = 0;
    // IB login: its master account; MetaTrader terminal: its account number; empty for a Client Mode group.
    target_text master_account;
    // The target is active: the copier connects it and copies to it.
    std::atomic<bool> enabled{false};
    bool ap_enabled = false;
    double ap_pct = 10.0;
    text ap_ref;
    // Net liquidation value at which the protection was armed; not above 0: not armed yet.
    std::atomic<double> ap_baseline{0.0};
    int list_mode = 0;
    text symbol_list;
    int kind = ib_login;
    // The ident token a MetaTrader target presents.
    target_text token;
    // Made by the diagnostics; never stored.
    bool simulated = false;
};
