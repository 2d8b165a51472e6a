#pragma once
// The AI reading box of the performance pages: switched off, a reading, or why there is none, with where the figures
// went above it and a note of what the paragraph is below it. Everything that comes from outside (title, provider,
// model, stamp, answer, error) is escaped; the box's own texts are translated and may carry markup.
#include <cstdint>
#include <string>

#include "src/routing/ai/ai_wire.h"

namespace routing::ai {

struct section_input {
    bool enabled = false;
    bool ok = false;
    std::string text;
    std::string error;  // in the operator's language; empty: "No reading." alone
    std::string provider;
    std::string model;
    std::string stamp;  // empty: no time tag
    bool redacted = true;
    bool local = true;
    int64_t elapsed_ms = 0;  // 0 or less: no duration tag
    ::routing::ai::usage usage;
};

// The whole section, one HTML text.
std::string section(const section_input& input, const std::string& title);

namespace secdetail {
// The answer as paragraphs: escaped, CR dropped, an empty line starts a paragraph, a line feed is a <br>.
std::string as_paragraphs(const std::string& text);
}  // namespace secdetail

}  // namespace routing::ai
