// The futures roll over the cached contracts, and the sound of the older entry points.
#include <strings.h>

#include "liball/std/tag_value_qv.h"
#include "src/config/platform.h"
#include "src/contracts/qv_ib_contract.h"
#include "src/ib/ib_api.h"
#include "src/ib/ib_api_detail.h"

namespace {

bool same_text(const qv_ib_contract::text& a, const qv_ib_contract::text& b) {
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

}  // namespace

std::shared_ptr<qv_ib_contract> ib_api::ROLL_FUTURE(int32_t uid) {
    const std::shared_ptr<qv_ib_contract> c = LOAD_CONTRACT(uid);
    if (!c) return nullptr;
    text symbol, sec_type, currency, exchange, expiry;
    {
        qv_lock hold(*c);
        symbol = c->symbol;
        sec_type = c->sec_type();
        currency = c->currency;
        exchange = c->exchange;
        expiry = c->expiry;
    }
    if (expiry.empty()) return nullptr;
    std::shared_ptr<qv_ib_contract> next;
    text next_expiry;
    {
        std::lock_guard<std::mutex> lk(contract_mutex_);
        for (const auto& [id, k] : contract_cache_) {
            if (!k || k->uidc == uid) continue;
            qv_lock hold(*k);
            if (!same_text(k->sec_type(), sec_type) || !same_text(k->symbol, symbol) ||
                !same_text(k->currency, currency))
                continue;
            if (!(k->expiry.str() > expiry.str())) continue;
            if (next && !(k->expiry.str() < next_expiry.str())) continue;
            next = k;
            next_expiry = k->expiry;
        }
    }
    if (next) {
        ib_detail::say(log_, 3, "ROLL_FUTURE", "Roll %s %s -> %s (conid %d -> %d)", symbol, expiry, next_expiry, uid,
                       next->uidc);
        return next;
    }
    qv_tag_value_str_str request;
    request.set(text("UDL"), symbol);
    request.set(text("SET"), sec_type);
    request.set(text("EXC"), exchange.empty() ? text("SMART") : exchange);
    request.set(text("CUR"), currency);
    QUERY_CONTRACT_CUSTOM_CB(
        [this](std::shared_ptr<qv_ib_contract> found, int code) {
            if (code >= 0 && found) UPDATE_CONTRACT(found);
        },
        request.write("#", "=", text()));
    ib_detail::say(log_, 4, "ROLL_FUTURE", "Roll %s: successor not known yet, contract lookup started", symbol);
    return nullptr;
}

int ib_api::PLAY_SOUND(const text& file, int loop, int wait) {
    if (file.empty()) {
        platform::stop_sound();
        return 1;
    }
    return platform::play_sound(file.c_str(), loop > 0, wait > 0) ? 1 : 0;
}
