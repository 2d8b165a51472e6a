/*
 * Fixed answers that let the settings page run without the assistant: reads give defaults or empty
 * text, and changes report failure.
 */
#include "src/session/ai_assistant.h"

namespace routing::ai {

namespace {
// The index is the provider's enum value, so the order must follow the enum: "Anthropic" at index
// 3 is anthropic.
const char* const names[] = {"Local (this machine)", "OpenRouter", "OpenAI", "Anthropic", "Google Gemini",
                             "Grok (x.ai)"};
}  // namespace

std::vector<std::string> provider_names() { return {std::begin(names), std::end(names)}; }

int provider_from_name(const std::string& name, int fallback) {
    // The bound must equal the number of names above.
    for (int p = 0; p < 6; ++p)
        if (name == names[p]) return p;
    return fallback;
}

bool available() { return false; }

const char* unavailable_text() { return "the AI assistant is not part of this build"; }

settings load_settings() { return settings{}; }

bool save_settings(const settings&) { return false; }

std::string key_hint(int) { return {}; }

bool save_key(int, const std::string&) { return false; }

bool clear_key(int) { return false; }

answer test_connection(const settings&) {
    answer a;
    a.error = unavailable_text();
    return a;
}

}  // namespace routing::ai
