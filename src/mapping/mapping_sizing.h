#pragma once
// Sizing through the mapping: whether a connector's mapping factor or the contract's lot factor turns a source's
// lots into target units, with each decision logged once per connector, set and symbol; and the lot factor read out
// of a contract's stored feature text.
//
// The factor's meaning for the caller (the MetaTrader source's lots-to-shares conversion): positive, units per lot;
// negative, a fixed number of units (its magnitude) whatever the lots; 0, no factor (the contract decides).
#include <cstdint>
#include <memory>
#include <string>

class config_handler;
class qv_log;

namespace mapping {

// What sizing reads of the source whose order is sized; the source object provides it.
class sizing_source {
public:
    virtual ~sizing_source() = default;
    // The source's id: its 64-bit instance hash read as a signed number.
    virtual int64_t mtinstance_hash_signed() const = 0;
    // The source's own log; empty when it has none.
    virtual std::shared_ptr<qv_log> logger() const = 0;
    // The configuration the source was made with; may be empty.
    virtual std::shared_ptr<config_handler> configuration() const = 0;
};

// Whether the mapping may decide order sizes: /Mapping/authoritative (default true) of the first caller's
// configuration, decided once per process with one "[MAPDIFF]" line in the main log.
bool sizing_authoritative(const sizing_source* source);

// True when the mapping decides the size of this symbol on the connector (source, target): the connector has a set
// (its own, else the default of direction 0), the symbol resolves there and the row's factor is a finite number
// other than 0; factor then holds it, else 0. Each decision is logged once per key and decision ("[MAPSIZE]");
// spl and spl_is_default only describe the contract's lot factor in those lines.
bool route_conv_factor(const sizing_source* source, const char* symbol, int32_t target, double& factor, double spl,
                       bool spl_is_default);

// "10 per lot - stored on the contract", "5 units, fixed - A SEC-TYPE DEFAULT, nobody set it".
std::string spl_text(double spl, bool is_default);

// The value of "#key#:" in a stored feature text (the features' JSON with every double quote written as "#"):
// the text between the "#" of a quoted value, else up to the first "," or "}"; the default when absent.
std::string cf_get(const std::string& text, const std::string& key, const std::string& def);

// The lot factor "spl" of a stored feature text; -1.0 when the text has none, 0 when it is not a number.
double cf_shares_per_lot(const std::string& text);

}  // namespace mapping
