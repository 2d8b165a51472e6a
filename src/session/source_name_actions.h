#pragma once
// The name rules of the source operations: the check of a label, the gate that refuses a bad one with a log line,
// and the default names of new Signal API and IBKR sources. They read the registry of sources and so run on the
// core thread (see on_core.h); the text rules themselves are routing::source_names'.
#include <memory>
#include <string>

class zorb_metatrader;

namespace core::actions {

// The registry's verdict on a label (zorb_metatrader_map::label_ok .. label_in_use): 0 valid, 1 empty (also without
// a registry), 2 longer than 64 bytes, 3 a quote, apostrophe, backslash or control byte, 4 another source's label.
// self (may be null) is the source being named; its own label is not "in use".
int check_source_name(const std::string& name, const std::shared_ptr<zorb_metatrader>& self);

// check_source_name == 0; a refusal is logged as a warning (shown to the operator) in self's log, else the main
// log. Called only from inside operations: it runs where its caller runs.
bool name_passes(const std::string& name, const std::shared_ptr<zorb_metatrader>& self);

// The default label of a Signal API source: "API MT5 <account> ..." from a token shaped SIG-MT4|MT5-<parts>-<last>
// (the last part is the client's secret and never part of a name), "Signal API" for any other token (a script's
// token is its only credential, so it is never shown as a name); made unique among the sources' labels.
std::string default_signal_source_name(const std::string& token);

// The default label of an IBKR source: the account, or "<account> (<client id>)" when the account is not a valid
// free label; made unique among the labels of the sources other than self. Without a registry: the account.
std::string default_ibkr_source_name(const std::string& account, int client_id,
                                     const std::shared_ptr<zorb_metatrader>& self);

}  // namespace core::actions
