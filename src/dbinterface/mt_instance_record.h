#pragma once
// The stored row of one source (table mtinstance), whatever its kind.
#include <cstdint>
#include <optional>

#include "liball/std/gtstring.h"

struct mt_instance_record {
    using text = gtstring<char>;

    // The instance hash as a signed 64-bit number: the row key.
    int64_t uid = 0;
    text location;
    text company;
    text account;
    int version = 0;
    bool visible = false;
    text pos_magic;
    text neg_magic;
    double multiplier = 1.0;
    int ratio_mode = 0;
    int type = 0;
    text name;
    text source_token;
    bool active = true;
    text label;
    bool published = false;
    text remote_key;
    // 0 MetaTrader expert advisor, 1 IBKR login, 2 Signal API, 3 remote feed.
    int source_kind = 0;
    text ib_host;
    int ib_port = 0;
    int ib_client_id = 0;
    text ib_account;
};

// What a source gives the store when it is saved: its row, and which optional groups it has.
struct mt_instance_save {
    mt_instance_record row;
    // The share-multiplier settings (multiplier, ratio_mode), when the source has them.
    bool has_share_multiplier = false;
    // The FA allocation (type, name), when the source has one.
    bool has_allocation = false;
};
