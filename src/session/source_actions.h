#pragma once
// The operations on sources: adding a MetaTrader terminal (by its ident token), a watched TWS login or a Signal API
// client, switching, renaming and deleting sources, an IBKR source's master account, and asking sources to compare
// their positions with the targets. Operations (on_core.h): each body runs on the core thread.
//
// What an operation answers is what is stored: a new source whose row cannot be written is taken out of the
// registry again (null), a switch-on, rename or account change that cannot be stored is set back (false). A
// switch-off stays in force in memory even then, since an operator switching a source off wants it to stop now.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/routing/signal_feed/receiver/receiver_links.h"

class zorb_metatrader;

namespace core::actions {

using source_ptr = std::shared_ptr<zorb_metatrader>;

// Whether an ident token may be the token of the MetaTrader source self (null: a source still to be added): it
// parses, no other source holds it, and no MetaTrader target does (one account both copied from and copied into would
// copy its own copies). The one check for adding a source and for a new token of an edited one.
enum class mt_token_use { usable, invalid, other_source, target };
mt_token_use check_mt_token(const std::string& token, const source_ptr& self);
// A MetaTrader source under the ident token. token_valid is set true once the token parses; an invalid token,
// a refused name, a token check_mt_token refuses otherwise or a failed store give null.
source_ptr add_mt_source(const std::string& name, const std::string& token, bool& token_valid);
// A watched TWS login; an empty name becomes the default IBKR name. Connected by the IBKR source sync.
source_ptr add_ibkr_source(const std::string& name, const std::string& host, int port, int client_id,
                           const std::string& account);
// A Signal API client by its token; an empty name becomes the default Signal API name. Switches the local API port
// on when it is off.
source_ptr add_signal_source(const std::string& name, const std::string& token);

// One signal of another copier to be made a remote source.
using remote_pick = routing::signal_input::remote_pick;
// Remote sources for the signals picked under an access key, active and without a connector, labelled after the
// pick's name (made unique), with the sender's name as their company; answers how many were created and stored. A
// text that is no key, or a pick that is a source already, sets `error` (English; `shown_error`, when given, in
// the caller's interface language; the last refusal wins). With `offered`, the channels a probe saw are recorded
// first, so that the receiver does not announce them as new.
unsigned add_remote_sources(const std::string& key_text, const std::string& sender, const std::vector<remote_pick>& picks,
                            std::string& error, const std::vector<uint64_t>* offered = nullptr,
                            std::string* shown_error = nullptr);
// Asks the sender of a remote source (signed id) for its symbol tables, trying again every 200 ms for up to
// wait_ms while its link is not connected; true once the request went out.
bool request_remote_mappings(int64_t source_id, int wait_ms);

// Switches and stores the flag; switching a live MetaTrader source off tells its EA -3 and releases the
// connection. True when the source already had the state or the new one is stored.
bool set_source_active(const source_ptr& source, bool active);
// set_source_active for every source; the number handled.
int set_all_sources_active(bool active);
// The source's connectors, then the source and its row.
bool delete_source(const source_ptr& source);
// False for no source, a refused name or a label that cannot be stored (the old label is back).
bool rename_source(const source_ptr& source, const std::string& name);
// False for no source, the account it has already, or an account that cannot be stored (the old one is back).
bool set_ibkr_source_account(const source_ptr& source, const std::string& account);
// Writes the source's row; false for no source or a row that could not be written (the store logs why).
bool save_source(const source_ptr& source);
// Every live source other than a Signal API client that has an enabled connector compares its positions with the
// targets (an IBKR source at once, the others at their next position report); the number asked.
int maintain_all_sources();
// An IBKR source's reconcile with one target (0: every target with an active connector); -1 for no source or
// another kind.
int reconcile_ibkr_source(const source_ptr& source, int target_id);

}  // namespace core::actions
