#pragma once
// What differs between the chat providers on the wire: where a request goes, its authentication headers, the exact
// request body, and how the answer, the token counts, an error message and the model ids are read from a reply.
// Bodies are built as text and replies read by two small key scanners, not by a JSON library, so that each
// provider's bytes are exactly these.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/ai/ai_settings.h"

namespace routing::ai {

struct endpoint {
    std::string host;  // empty for the local provider (its host comes from the endpoint setting)
    std::string path;
    bool https = true;
};

struct auth_header {
    std::string name;
    std::string value;
};

struct usage {
    bool known = false;
    int64_t input_tokens = 0;
    int64_t output_tokens = 0;
};

endpoint chat_endpoint(provider p, const std::string& model);
endpoint models_endpoint(provider p);
std::string chat_request(provider p, const std::string& model, const std::string& system, const std::string& user,
                         int32_t max_tokens);
// No header at all for an empty key.
std::vector<auth_header> auth_headers(provider p, const std::string& key);

bool extract_answer(provider p, const std::string& reply, std::string& text);
usage extract_usage(provider p, const std::string& reply);
bool extract_error(const std::string& reply, std::string& message);
// At most 200 distinct ids, in the order of their first appearance.
std::vector<std::string> extract_models(provider p, const std::string& reply);

// The inside of a JSON string literal; bytes from 0x20 up (UTF-8 included) pass unchanged.
std::string json_escape(const std::string& text);
// The string (or integer) value of the first quoted key at or after byte from; value is written only on success.
bool json_string_after(const std::string& doc, const std::string& key, std::string& value, size_t from);
bool json_int_after(const std::string& doc, const std::string& key, int64_t& value, size_t from);

}  // namespace routing::ai
