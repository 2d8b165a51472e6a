/*
 * Copies a target record and derives the default client id of an account. The two atomics rule out
 * an implicit copy, so the constructor and the assignment name each field by hand; a new field
 * must go into both, or copies lose its value.
 */
#include "src/dbinterface/zorbex_target.h"

#include "liball/std/fnv1a.h"

zorbex_target::zorbex_target(const zorbex_target& o)
    : flatten_on_flat(o.flatten_on_flat),
      target_id(o.target_id),
      label(o.label),
      host(o.host),
      port(o.port),
      client_id(o.client_id),
      master_account(o.master_account),
      enabled(o.enabled.load()),
      ap_enabled(o.ap_enabled),
      ap_pct(o.ap_pct),
      ap_ref(o.ap_ref),
      ap_baseline(o.ap_baseline.load()),
      list_mode(o.list_mode),
      symbol_list(o.symbol_list),
      kind(o.kind),
      token(o.token),
      simulated(o.simulated) {}

zorbex_target& zorbex_target::operator=(const zorbex_target& o) {
    if (this == &o) return *this;
    flatten_on_flat = o.flatten_on_flat;
    target_id = o.target_id;
    label = o.label;
    host = o.host;
    port = o.port;
    client_id = o.client_id;
    master_account = o.master_account;
    // Each atomic is loaded on its own, so a copy of a record that changes meanwhile has whole
    // values but not one common moment.
    enabled = o.enabled.load();
    ap_enabled = o.ap_enabled;
    ap_pct = o.ap_pct;
    ap_ref = o.ap_ref;
    ap_baseline = o.ap_baseline.load();
    list_mode = o.list_mode;
    symbol_list = o.symbol_list;
    kind = o.kind;
    token = o.token;
    simulated = o.simulated;
    return *this;
}

int zorbex_target::default_client_id(const text& master_account) {
    if (master_account.empty()) return 1;
    return fnv1a_64_low31(master_account.str());
}
