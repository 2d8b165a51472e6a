#pragma once
// One target the copier copies into: an IB login, a MetaTrader target or a Client Mode group.
#include <cstdint>

#include "liball/std/gtstring.h"

class zorbex_target {
public:
    using text = gtstring<char>;

    enum kinds { ib_login = 0, mt_target = 1, client_group = 2 };

    zorbex_target() = default;
    zorbex_target(const zorbex_target&) = default;
    zorbex_target& operator=(const zorbex_target&) = default;
    virtual ~zorbex_target() = default;

    // The TWS API client id an account has always used: FNV-1a 64 of its bytes, low 31 bits, never 0.
    static int default_client_id(const text& master_account);

    int target_id = 0;
    text label;
    text host;
    int port = 0;
    int client_id = 0;
    text master_account;
    bool enabled = false;
    bool ap_enabled = false;
    double ap_pct = 10.0;
    text ap_ref;
    double ap_baseline = 0.0;
    // Negative follows the house setting, 0 off, positive on.
    int flatten_on_flat = -1;
    int list_mode = 0;
    text symbol_list;
    int kind = ib_login;
    // The ident token a MetaTrader target presents.
    text token;
    // Made by the load harness; never stored.
    bool simulated = false;
};
