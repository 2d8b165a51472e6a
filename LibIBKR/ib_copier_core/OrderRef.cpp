/*
 * Turns an order reference into its JSON text and back, and reads or edits single values of the
 * caller's custom object. Writing appends straight to one string, while each read parses into a
 * fresh Json on the stack and copies out what it needs before that document goes away. The custom
 * object is held as text, so every get or set parses it again and a set writes it back compactly.
 * Nothing is kept between calls.
 */
#include "LibIBKR/ib_copier_core/OrderRef.h"

#include <array>
#include <charconv>

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace rororudu {

namespace {

// Indexed by the numeric value of OrderRole, so the order must follow the enum. These names are
// also the text of "r" on the wire: renaming one makes references already stored with orders read
// back as UNKNOWN.
constexpr std::array<const char*, 8> kRoleNames{"unknown", "entry",   "exit",     "increase",
                                                "reduce",  "reverse", "stoploss", "takeprofit"};

std::string_view without_bom(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// A document whose values live in a buffer on the stack: a reference is short, and the parser's default pool
// would take 64 KiB from the heap for every order report read.
struct Json {
    // The order of these members matters: the pool starts on the buffer and the document allocates
    // from the pool, so each must outlive the one below it. A text that needs more than the buffer
    // makes the pool take further chunks from the heap.
    char buffer[2048];
    rapidjson::MemoryPoolAllocator<> pool{buffer, sizeof buffer};
    rapidjson::Document doc{&pool};
};

// One strict JSON document: no comments, no trailing commas, nothing after the value.
bool parse_strict(std::string_view text, rapidjson::Document& doc) {
    text = without_bom(text);
    // The length is passed along, so the text needs no terminating NUL. Empty text counts as a
    // parse error, and after an error the document stays null.
    doc.Parse<rapidjson::kParseDefaultFlags>(text.data(), text.size());
    return !doc.HasParseError();
}

std::string compact(const rapidjson::Value& v) {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
    v.Accept(writer);
    return std::string(buf.GetString(), buf.GetSize());
}

// The member of that exact name that comes first; null when there is none.
const rapidjson::Value* first_member(const rapidjson::Value& object, const char* name) {
    // The value must be an object, which the callers check first. Names are compared with their
    // length, so one with an embedded NUL does not match its shorter prefix.
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m)
        if (std::string_view(m->name.GetString(), m->name.GetStringLength()) == name) return &m->value;
    return nullptr;
}

void take_int64(const rapidjson::Value& object, const char* name, std::int64_t& field) {
    // IsInt64 is false for 5.0, for "5" and for numbers beyond the 64-bit signed range; the field
    // then keeps its value.
    if (const auto* v = first_member(object, name); v && v->IsInt64()) field = v->GetInt64();
}

// A key that starts with "/" may name a place below the root; any other key names the whole value.
bool names_a_member(std::string_view key) { return !key.empty() && key.front() == '/'; }

}  // namespace

const char* to_string(OrderRole role) {
    auto i = static_cast<std::size_t>(role);
    return i < kRoleNames.size() ? kRoleNames[i] : "unknown";
}

OrderRole order_role_from_string(std::string_view name) {
    for (std::size_t i = 1; i < kRoleNames.size(); ++i)
        if (name == kRoleNames[i]) return static_cast<OrderRole>(i);
    return OrderRole::UNKNOWN;
}

std::string OrderRef::to_json() const {
    // Written into one buffer: every order placed carries one, made on the way to the wire.
    std::string out;
    out.reserve(112 + custom.size());
    const auto number = [&out](const char* member, std::int64_t v) {
        // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out
        // of room.
        char digits[24];
        out += member;
        out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    number("{\"v\":", version);
    // Zero ids are left out because from_json gives 0 for a missing member; the ticket is written
    // even when 0. Uid 7, ticket 42 and role ENTRY give {"v":1,"u":7,"t":42,"r":"entry"}.
    if (uid != 0) number(",\"u\":", uid);
    if (source_id != 0) number(",\"s\":", source_id);
    number(",\"t\":", ticket);
    if (position_id != 0) number(",\"p\":", position_id);
    if (role != OrderRole::UNKNOWN) {
        out += ",\"r\":\"";
        out += to_string(role);
        out += '"';
    }
    if (!custom.empty() && custom.front() == '{') {
        out += ",\"c\":";
        out += custom;
    }
    out += '}';
    return out;
}

std::optional<OrderRef> OrderRef::from_json(std::string_view text) {
    Json json;
    auto& doc = json.doc;
    if (!parse_strict(text, doc) || !doc.IsObject()) return std::nullopt;
    OrderRef ref;
    if (const auto* v = first_member(doc, "v"); v && v->IsInt()) ref.version = v->GetInt();
    take_int64(doc, "u", ref.uid);
    take_int64(doc, "s", ref.source_id);
    take_int64(doc, "t", ref.ticket);
    take_int64(doc, "p", ref.position_id);
    if (const auto* r = first_member(doc, "r"); r && r->IsString())
        ref.role = order_role_from_string(std::string_view(r->GetString(), r->GetStringLength()));
    if (const auto* c = first_member(doc, "c"); c && c->IsObject()) ref.custom = compact(*c);
    return ref;
}

std::optional<std::string> OrderRef::compact_object(std::string_view text) {
    Json json;
    if (!parse_strict(text, json.doc) || !json.doc.IsObject()) return std::nullopt;
    return compact(json.doc);
}

std::optional<std::string> OrderRef::custom_get(std::string_view key) const {
    if (custom.empty()) return std::nullopt;
    Json json;
    auto& doc = json.doc;
    if (!parse_strict(custom, doc)) return std::nullopt;
    const rapidjson::Value* found = &doc;
    // With {"a":{"b":"x"}}, "/a/b" gives x, "/a" gives {"b":"x"} and "/c" gives none, while "a"
    // without the slash gives the whole object.
    if (names_a_member(key)) {
        rapidjson::Pointer pointer(key.data(), key.size());
        if (pointer.IsValid()) {
            found = pointer.Get(doc);
            if (!found) return std::nullopt;
        }
    }
    if (found->IsString()) return std::string(found->GetString(), found->GetStringLength());
    return compact(*found);
}

void OrderRef::custom_set(std::string_view key, std::string_view value) {
    Json json;
    auto& doc = json.doc;
    if (custom.empty() || !parse_strict(custom, doc) || !doc.IsObject()) doc.SetObject();
    auto& alloc = doc.GetAllocator();
    rapidjson::Value text(value.data(), static_cast<rapidjson::SizeType>(value.size()), alloc);
    bool placed = false;
    if (names_a_member(key)) {
        rapidjson::Pointer pointer(key.data(), key.size());
        if (pointer.IsValid()) {
            // Set moves the value into the tree and creates missing parents: on an empty custom
            // text, "/a/b" set to x yields {"a":{"b":"x"}}.
            pointer.Set(doc, text);
            placed = true;
        }
    }
    // The whole custom value becomes a JSON string. Its text starts with a quote, so to_json
    // leaves it out, and the next custom_set starts again from an empty object.
    if (!placed) doc.SetString(value.data(), static_cast<rapidjson::SizeType>(value.size()), alloc);
    custom = compact(doc);
}

}  // namespace rororudu
