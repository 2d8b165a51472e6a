#pragma once
// The facade's conversions between the stored contract row of mappings.db and the native IB contract.
#include <memory>
#include <string>

#include "src/mapping/mapping_records.h"

class qv_ib_contract;

namespace ib_detail {

// Writes the native contract into the row field by field; a stored value stays where the contract has none
// (empty text, strike 0, minimum tick not above 0), the exchange is never left empty and the uid is not touched.
void row_from_native(const qv_ib_contract& native, mapping::contract_row& row);
// Fills only the row's empty fields (texts, the exchange, a minimum tick not above 0) from the native contract; the
// strike, conid and uid stay. True when any field changed.
bool fill_row_from_native(const qv_ib_contract& native, mapping::contract_row& row);
// The native contract of a stored row (custom field turned back from its stored form); none when the conid is not
// in 1..INT32_MAX (mapping::conid_in_range).
std::shared_ptr<qv_ib_contract> native_from_row(const mapping::contract_row& row);
// The local symbol as every built contract holds it: trimmed and upper-cased.
std::string local_symbol_form(const std::string& text);
// The exchange as every built contract holds it: upper-cased, "SMART" when empty.
std::string exchange_form(const std::string& exchange);
// The multiplier's numeric value: the text's number when above 0, else 1.0.
double multiplier_value_of(const std::string& text);

}  // namespace ib_detail
