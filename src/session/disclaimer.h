#pragma once
// The liability exclusion: its built-in text, and the record file that proves an operator accepted it. An
// acceptance holds for one version of the text and one program version; the record file is the only state,
// read anew on every question.
#include <string>

namespace core::disclaimer {

// One acceptance, as stored in disclaimer_accepted.json.
struct acceptance {
    std::string version;       // disclaimer version at acceptance
    std::string accepted_utc;  // "%Y-%m-%dT%H:%M:%SZ"
    std::string user;          // who accepted, as the caller named them
    std::string how;           // "web" or "--accept-disclaimer"
    std::string program;       // program version at acceptance
    std::string computer;      // the computer's name
};

// The exclusion text as shown to the operator: an HTML fragment.
const std::string& text();
// The text as plain text for the console: tags dropped, a blank line after each paragraph and heading.
std::string plain();
// 16 lower-case hexadecimal digits of the 64-bit FNV-1a hash of text(); any change of the text changes it.
std::string version();
// The program version, "1000.697".
std::string program();

// The record file in the working folder's "config", which is created when missing.
std::string record_path();
// The stored acceptance; all fields empty when there is no readable record.
acceptance stored();
// True when the acceptance is for the current text and for program (which must not be empty).
bool accepted(const acceptance& a, const std::string& program);
// The same for a record file's text; false for an empty text.
bool accepted(const std::string& text, const std::string& program);
// True while no record accepts the current text for this program version.
bool due();
// Stores a new acceptance by user in the way how; true when, read back, the exclusion is no longer due.
bool record(const std::string& user, const std::string& how);

// The record file's text: one field per line, in the order of acceptance.
std::string to_json(const acceptance& a);
// Reads the six fields from a record file's text; order, spacing and unknown keys do not matter.
acceptance from_json(const std::string& text);

namespace detail {
// A value for the record file: backslash and double quote escaped, bytes below 32 turned into spaces.
std::string esc(const std::string& value);
// The value of key in text by a plain scan; empty when it is missing or not closed.
std::string field(const std::string& text, const std::string& key);
// The plain-text rendering of any HTML text (plain() renders the built-in one).
std::string plain(const std::string& html);
}  // namespace detail

}  // namespace core::disclaimer
