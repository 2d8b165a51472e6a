#pragma once
// The message templates of the EA protocol and a document to fill them. The templates are the shapes of the EA's
// messages as the EA protocol once defined them; four of them hold placeholders (words starting with "v") or a
// trailing comma and are therefore not well-formed JSON: only the register template parses unchanged.
#include <cstdint>

#include "liball/std/json_qv.h"
#include "liball/std/qv_mfc_str.h"

namespace mt_copier_msg_templates {

// 0 register, 1 unregister, 2 account info, 3 sync, 4 trade, 5 close (the unregister text; nothing selects it).
extern const char* const texts[6];

}  // namespace mt_copier_msg_templates

class mt_copier_msg : public json_qv::doc {
public:
    // Kinds 0..4: parses that template into the document and answers whether it parsed. Any other kind leaves
    // the document as it is and answers whether its root is an object.
    bool SelectMsg(int kind);

    // Set the value at the JSON-pointer path, creating what is missing; answer the document itself.
    mt_copier_msg& SetTag(const text& key, const text& value);
    mt_copier_msg& SetTagi(const text& key, int64_t value);
    mt_copier_msg& SetTagui(const text& key, uint64_t value);
    mt_copier_msg& SetTagd(const text& key, double value);
};
