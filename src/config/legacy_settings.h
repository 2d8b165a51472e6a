#pragma once
// Reads the few values that still matter out of the settings.xml of older installations. It is deliberately no
// XML parser: comments are removed, then each value is found with one pattern and the first match in the text
// wins. Whatever cannot be found or read is absent from the result.
#include <optional>
#include <string>

namespace legacy_settings {

struct values {
    std::optional<int> default_transmission;       // <mt default_transmission="...">
    std::optional<int> replace_timer_delay_ms;     // <mt replaceTimerDelay="...">
    std::optional<int> wait_closed_ms;             // <install wait_closed_ms="...">
    std::optional<int> postwait_ms;                // <install postwait_ms="...">
    std::optional<bool> exec_dump;                 // <logging execdump="...">, true when not 0
    std::optional<bool> tws_setup_read;            // <docsread><twssetup v="..."/>, true when not 0
    std::optional<int> stacked_entry_ttl;          // <misc><stacked_entry_ttl>...</stacked_entry_ttl>
    std::optional<int> boarding_timeout;           // <misc><boarding_timeout>...</boarding_timeout>
    std::optional<std::string> contract_info_url;  // <IB><ci>...</ci>, cleaned
};

// Never fails: an empty or unrelated text gives a result with every field absent.
values parse(const std::string& text);

namespace detail {
// The text without its "<!-- ... -->" comments; an unterminated comment runs to the end of the text.
std::string strip_comments(std::string text);
// The attribute text of the first start tag of name (from the blank after the name up to ">"), or "".
std::string open_tag(const std::string& text, const std::string& name);
// The double-quoted value of one attribute in a tag's attribute text, as it stands.
std::optional<std::string> attr(const std::string& tag_text, const std::string& name);
// The content of the first element name up to its first closing tag, or "".
std::string inner(const std::string& text, const std::string& name);
// The content of the first element name when it holds plain text only (no "<"), else absent.
std::optional<std::string> text_of(const std::string& text, const std::string& name);
// A base-10 32-bit integer; blanks and line ends anywhere are ignored, one leading sign is allowed.
std::optional<int> to_int(const std::optional<std::string>& value);
}  // namespace detail

}  // namespace legacy_settings
