#pragma once
// A shop's subscription request: one flat JSON file per order ("subscribe" makes and mails a token, "cancel"
// deletes the order's tokens), its result file for the shop, and the filling of a mail text's placeholders.
// The request is outside input: every field is checked here before anything acts on it.
#include <cstdint>
#include <string>

namespace routing::subscription {

struct request {
    int action = 0;  // 0 none, 1 subscribe, 2 cancel
    std::string order_id;
    std::string email;
    std::string group;
    std::string name;
    std::string language;  // the matched language code, "en" for anything else
};

// False with the reason (untranslated) when the text is no usable request; the request is reset first.
bool parse(const std::string& text, request& out, std::string& error);

// Tab, line feed, carriage return and space removed at both ends.
std::string trim(const std::string& text);

// The values of the placeholders {name} {group} {sender} {token} {order_id} {email}.
struct fields {
    std::string name;
    std::string group;
    std::string sender;
    std::string token;
    std::string order_id;
    std::string email;
};

// The template with its placeholders replaced; inserted values are never scanned again.
std::string fill(const std::string& text, const fields& f);

// The result file's one line: {"ok":..,"action":"..","order_id":"..","key_id":N,"message":".."} and a line feed.
std::string result_json(bool ok, const std::string& action, const std::string& order_id, uint64_t key_id,
                        const std::string& message);

// The order number rule shared with the manual issue: 1 to 64 letters, digits and - _ . : / #.
bool order_id_ok(const std::string& order_id);

}  // namespace routing::subscription
