#pragma once
// The calls to the chat provider: one chat exchange (ask), a tiny one that proves provider, key and model
// (test_connection), and the provider's model list. Each blocks its caller until the reply is read or the time-out
// ends it; failures come back in the answer, in English for the log and in the caller's language for the user.
// Cloud providers are reached over HTTPS with the certificate and the host name checked; a local server must be on
// this machine.
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/ai/ai_settings.h"
#include "src/routing/ai/ai_wire.h"

namespace routing::ai {

struct answer {
    bool ok = false;
    std::string text;
    std::string error_log;  // English
    std::string error;      // the caller's language
    std::string provider;
    std::string model;
    int64_t elapsed_ms = 0;
    ::routing::ai::usage usage;
    int64_t sent_bytes = 0;
};

// At most 1200 answer tokens.
answer ask(const settings& s, const std::string& system, const std::string& user, int timeout_s);
// "Answer with exactly: ready." / "Say ready.", 32 tokens, 20 seconds.
answer test_connection(const settings& s);
// On failure the list is empty and error holds why; on success error is left as it was.
std::vector<std::string> list_models(const settings& s, std::string& error);

// The exchange behind ask and test_connection; it looks neither at enabled nor at the consent.
answer call(const settings& s, const std::string& system, const std::string& user, int timeout_s, int max_tokens);

// A reply larger than this is not read on.
constexpr size_t max_reply_bytes = 4u << 20;

namespace detail {

struct http_result {
    bool sent = false;
    int status = 0;
    std::string body;
    std::string error;
};

http_result post_json(provider p, const endpoint& e, const std::string& url, const std::string& body,
                      const std::string& key, int timeout_s, bool get);
std::string explain(int status, const std::string& reply, provider p);

// Tests only: sends every cloud request to host:port (over TLS, verified against ca_file) instead of the
// provider's host; an empty host ends the override.
void set_cloud_override(const std::string& host, int port, const std::string& ca_file);

}  // namespace detail

}  // namespace routing::ai
