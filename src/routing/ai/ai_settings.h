#pragma once
// The AI reading's settings in config.json ("/AI/..."), read anew for every use: nothing is cached, so a change at
// the settings page reaches the next call. The configuration is the running one (running_config): without it, load_settings answers the defaults and
// save_settings writes nothing.
#include <memory>
#include <string>
#include <vector>

class config_handler;

namespace routing::ai {

// 0 is a chat server on this machine; 1 to 5 are cloud providers, reached over HTTPS only.
enum class provider : int { local = 0, openrouter = 1, openai = 2, anthropic = 3, gemini = 4, grok = 5 };

// The name shown to the operator, stored in config.json and used as the key store's member; "unknown" for a value
// outside 0 to 5.
std::string display_name(provider p);
inline bool is_cloud(provider p) { return p != provider::local; }
// The provider whose display name equals name exactly; fallback for any other text.
provider provider_from_name(const std::string& name, provider fallback);
// The six display names in provider order (the settings page's choices).
std::vector<std::string> provider_names();

// The local endpoint when none is set: plain HTTP to this machine's own chat server.
extern const char* const default_local_endpoint;

struct settings {
    bool enabled = false;
    ::routing::ai::provider provider = ::routing::ai::provider::local;
    std::string endpoint = default_local_endpoint;
    std::string model;
    bool redact = true;  // always true for a cloud provider once loaded
};

settings load_settings();
// Writes the five settings into config.json's document (not to disk: the settings page saves the file) and clears
// the consent of the run. Refused (false, nothing written, consent kept) when there is no configuration, or when
// the endpoint names a host that is not this machine while the provider is the local one or the endpoint is a new
// one: the figures and a local key must not leave it through a setting that only claims to be local. A stored
// endpoint kept unchanged under a cloud provider (which never calls it) does not stand in the way.
bool save_settings(const settings& s);

// True when the local endpoint's host is this machine (a loopback address or "localhost"); the call checks it
// again before it connects, since config.json can be edited by hand.
bool local_endpoint_allowed(const std::string& endpoint);

}  // namespace routing::ai
