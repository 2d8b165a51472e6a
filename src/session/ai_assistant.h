#pragma once
// What the settings page uses of the AI reading: its providers, settings, key store and connection test. The
// assistant itself (the chat client and its encrypted key store) is not in this build: until it is, the settings
// read as their defaults, nothing is stored, and a test or a change answers "the AI assistant is not part of this
// build". The provider names are the page's choices and hold already.
#include <string>
#include <vector>

namespace routing::ai {

enum provider : int { local = 0, openrouter = 1, openai = 2, anthropic = 3, gemini = 4, grok = 5 };

struct settings {
    bool enabled = false;
    int provider = local;
    std::string endpoint;
    std::string model;
    bool redaction = true;
};

struct answer {
    bool ok = false;
    std::string text;
    std::string error;
    long long elapsed_ms = 0;
};

// The six display names in provider order.
std::vector<std::string> provider_names();
// The provider whose display name equals the text exactly, else the fallback.
int provider_from_name(const std::string& name, int fallback);

// False while the assistant is not part of this build.
bool available();
// The English reason every refused AI operation gives.
const char* unavailable_text();

settings load_settings();
bool save_settings(const settings& s);
// "****" and the last four characters of the stored key; empty when none is stored.
std::string key_hint(int provider);
bool save_key(int provider, const std::string& key);
bool clear_key(int provider);
answer test_connection(const settings& s);

}  // namespace routing::ai
