#include "src/routing/ai/ai_settings.h"

#include <Poco/URI.h>

#include "service/net/endpoint.h"
#include "src/config/_config_json.h"
#include "src/config/running_config.h"
#include "src/routing/ai/ai_consent.h"

namespace routing::ai {

const char* const default_local_endpoint = "http://127.0.0.1:11434";

namespace {

constexpr const char* k_names[] = {"Local (this machine)", "OpenRouter", "OpenAI", "Anthropic", "Google Gemini",
                                   "Grok (x.ai)"};

}  // namespace

std::string display_name(provider p) {
    const int v = static_cast<int>(p);
    return v >= 0 && v <= 5 ? k_names[v] : "unknown";
}

std::vector<std::string> provider_names() { return {std::begin(k_names), std::end(k_names)}; }

provider provider_from_name(const std::string& name, provider fallback) {
    if (name.size() > 20) return fallback;
    for (int v = 0; v <= 5; ++v)
        if (name == k_names[v]) return static_cast<provider>(v);
    return fallback;
}

settings load_settings() {
    settings s;
    auto handler = running_config::get();
    auto* doc = handler ? handler->local() : nullptr;
    if (!doc) return s;
    s.enabled = doc->get_bool("/AI/enabled", false);
    s.provider = provider_from_name(doc->get_str("/AI/provider", k_names[0]).str(), provider::local);
    s.endpoint = doc->get_str("/AI/endpoint", default_local_endpoint).str();
    s.model = doc->get_str("/AI/model", "").str();
    s.redact = doc->get_bool("/AI/redact", true);
    if (is_cloud(s.provider)) s.redact = true;
    return s;
}

bool local_endpoint_allowed(const std::string& endpoint) {
    std::string host;
    try {
        host = Poco::URI(endpoint).getHost();
    } catch (...) {
        return false;
    }
    // No host at all is not another machine: the call explains what is missing.
    return host.empty() || net::is_loopback(host);
}

bool save_settings(const settings& s) {
    auto handler = running_config::get();
    auto* doc = handler ? handler->local() : nullptr;
    if (!doc) return false;
    // A cloud provider never calls the endpoint: one set by hand earlier must not lock the other settings (switching
    // the reading off above all). A new endpoint, or the local provider, is checked all the same.
    const bool endpoint_used =
        s.provider == provider::local || s.endpoint != doc->get_str("/AI/endpoint", default_local_endpoint).str();
    if (endpoint_used && !local_endpoint_allowed(s.endpoint)) return false;
    doc->set_bool("/AI/enabled", s.enabled, true);
    doc->set_str("/AI/provider", display_name(s.provider).c_str(), true);
    doc->set_str("/AI/endpoint", s.endpoint.c_str(), true);
    doc->set_str("/AI/model", s.model.c_str(), true);
    doc->set_bool("/AI/redact", s.redact, true);
    reset_consent();
    return true;
}

}  // namespace routing::ai
