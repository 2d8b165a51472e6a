#pragma once
// The copier's order reference: a short JSON text written into the order reference field of every IB order the
// copier places. TWS stores it with the order and reports it back on every open-order report and every execution,
// so it is how the copier recognises its own orders and fills after a reconnect or a restart. It is a wire format:
// members "v", "u", "s", "t", "p", "r", "c" in this order, no white space, at most 180 characters in an order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rororudu {

// What an order does for its position.
enum class OrderRole : std::uint8_t {
    UNKNOWN = 0,
    ENTRY = 1,
    EXIT = 2,
    INCREASE = 3,
    REDUCE = 4,
    REVERSE = 5,
    STOPLOSS = 6,
    TAKEPROFIT = 7,
};

// "unknown", "entry", … "takeprofit"; values above 7 give "unknown".
const char* to_string(OrderRole role);
// The role of a name that matches exactly (lower case, whole text); UNKNOWN for every other text.
OrderRole order_role_from_string(std::string_view name);

// The longest reference text an order may carry.
inline constexpr std::size_t kMaxOrderRefChars = 180;

struct OrderRef {
    std::int32_t version = 1;
    std::int64_t uid = 0;          // the copier's uid of this copy (0: none)
    std::int64_t source_id = 0;    // the source the order copies (0: none)
    std::int64_t ticket = 0;       // the source's ticket
    std::int64_t position_id = 0;  // the source's position id (0: none)
    OrderRole role = OrderRole::UNKNOWN;
    std::string custom;  // one JSON object of the caller's own keys, or empty

    // The text form. "c" is written only when `custom` starts with "{"; it is inserted as it stands.
    std::string to_json() const;
    // Empty unless the text is one strict JSON object (a UTF-8 byte-order mark skipped). Each field comes from the
    // first member of its name; numbers only as integers in range, "r" only as a string, "c" only as an object
    // (written again compactly). Anything else leaves the field at its default.
    static std::optional<OrderRef> from_json(std::string_view text);
    // The compact text of exactly one strict JSON object (a byte-order mark skipped); none for anything else.
    static std::optional<std::string> compact_object(std::string_view text);

    // `key` is a JSON Pointer into the custom object (/k, /a/b). A string gives its text, any other value its
    // compact JSON; an empty or invalid pointer addresses the whole custom value.
    std::optional<std::string> custom_get(std::string_view key) const;
    // Sets the value at `key` to the string `value`, creating objects along the path; a custom text that is not
    // an object is replaced by an empty object first.
    void custom_set(std::string_view key, std::string_view value);
};

}  // namespace rororudu
