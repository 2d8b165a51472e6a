/*
 * Turns the text of one request into a checked `request`, and builds the two texts that go back
 * out: a filled mail template and a JSON result line. `parse` reads the fields through `string_of`
 * and `order_of` and stops at the first failing check, so `error` names one problem at a time. The
 * functions share no state; each works from its arguments alone.
 */
#include "src/clients/subscription_request.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/clients/email_address.h"
#include "src/config/i18n.h"
#include "src/routing/mt_targets/mt_target_protocol.h"
#include "src/routing/signal_api/json_flat.h"

namespace routing::subscription {

namespace {

// A missing key and a value of another type both come back as an empty string, so callers need
// only one test for empty.
std::string string_of(const routing::signal::json_flat& obj, const char* key) {
    const routing::signal::json_value* v = obj.get(key);
    return v && v->type == routing::signal::json_value::kind_string ? trim(v->text) : std::string();
}

// A string, or a whole number from 0 below 10^15 as its decimal digits.
std::string order_of(const routing::signal::json_flat& obj) {
    const routing::signal::json_value* v = obj.get("order_id");
    if (!v) return {};
    if (v->type == routing::signal::json_value::kind_string) return trim(v->text);
    if (v->type != routing::signal::json_value::kind_number) return {};
    const double n = v->number;
    // Written as `!(n >= 0)` so that NaN is refused along with negatives. Below 10^15 a double
    // holds each whole number exactly, so no digit changes; 12.5 fails the `floor` test.
    if (!(n >= 0) || n >= 1e15 || std::floor(n) != n) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
}

}  // namespace

std::string trim(const std::string& text) {
    const char* blanks = "\t\n\r ";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // For "  ab " the first kept index is 2 and the last is 3, giving a length of 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool order_id_ok(const std::string& order_id) {
    if (order_id.empty() || order_id.size() > 64) return false;
    for (char c : order_id) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && std::strchr("-_.:/#", c) == nullptr) return false;
    }
    return true;
}

bool parse(const std::string& text, request& out, std::string& error) {
    out = request{};
    std::string body = text;
    // The UTF-8 byte order mark goes before trimming, because `trim` does not count it as a blank
    // and would stop in front of it.
    if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
    body = trim(body);
    routing::signal::json_flat obj;
    std::string reader_error;
    if (!obj.parse(body, reader_error)) {
        error = "not a flat JSON object: " + reader_error;
        return false;
    }
    const std::string action = string_of(obj, "action");
    if (action == "subscribe") out.action = 1;
    else if (action == "cancel") out.action = 2;
    else {
        error = "\"action\" must be \"subscribe\" or \"cancel\"";
        return false;
    }
    out.order_id = order_of(obj);
    if (!order_id_ok(out.order_id)) {
        // Cleared so that a refused order number does not stay in `out`; later failures leave the
        // accepted one there.
        out.order_id.clear();
        error = "\"order_id\" is missing or holds a character other than letters, digits and - _ . : / #";
        return false;
    }
    // A cancel needs just the order number; the remaining fields stay empty even if the text holds
    // them.
    if (out.action == 2) return true;
    out.email = string_of(obj, "email");
    out.group = string_of(obj, "group");
    out.name = string_of(obj, "name");
    out.language = i18n::code_of(i18n::from_code(string_of(obj, "language")));
    if (!email_ok(out.email)) {
        error = "\"email\" is missing or not an e-mail address";
        return false;
    }
    if (out.group.empty()) {
        error = "\"group\" (the name of a Client Mode group) is missing";
        return false;
    }
    if (out.name.empty()) out.name = out.email.substr(0, out.email.find('@'));
    return true;
}

std::string fill(const std::string& text, const fields& f) {
    const std::pair<const char*, const std::string*> placeholders[] = {
        {"{name}", &f.name},   {"{group}", &f.group},       {"{sender}", &f.sender},
        {"{token}", &f.token}, {"{order_id}", &f.order_id}, {"{email}", &f.email},
    };
    std::string out;
    out.reserve(text.size());
    // The header has no increment because the step varies: with name "Ann", "{name}!" adds "Ann",
    // moves `i` by 6, then copies "!". An unknown or cut-off word such as "{nam" is copied as it
    // stands.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '{') {
            for (const auto& [word, value] : placeholders) {
                const size_t n = std::strlen(word);
                if (text.compare(i, n, word) == 0) {
                    out += *value;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string result_json(bool ok, const std::string& action, const std::string& order_id, uint64_t key_id,
                        const std::string& message) {
    using routing::mtt::esc;
    return std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"action\":\"" + esc(action) + "\",\"order_id\":\"" +
           esc(order_id) + "\",\"key_id\":" + std::to_string(key_id) + ",\"message\":\"" + esc(message) + "\"}\n";
}

}  // namespace routing::subscription
