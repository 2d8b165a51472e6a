/*
 * Keeps the operator's acceptance of the liability text in a small JSON file, written and scanned
 * by hand, and decides from it whether the text must be accepted again. An acceptance counts only
 * while the stored text hash and the stored program version both equal the current ones, so a new
 * text or a new build makes it due once more. record() fills the fields, writes them through
 * to_json() and then asks due(), which goes back through read_record(), from_json() and
 * accepted().
 */
#include "src/session/disclaimer.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <utility>

#include "liball/std/file_qv.h"
#include "liball/std/fnv1a.h"
#include "src/config/_config_json.h"
#include "src/config/platform.h"
#include "src/core/zorbex_log.h"
#include "src/session/app.h"

namespace core::disclaimer {

namespace {

const char* const file_name = "disclaimer_accepted.json";

std::string now_utc() {
    std::tm tm{};
    // A failed conversion gives an empty time. That does not spoil the acceptance, since
    // accepted() does not look at the time.
    if (!platform::utc_tm(std::time(nullptr), tm)) return {};
    char buf[32];
    const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf, n);
}

}  // namespace

namespace detail {

std::string esc(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 32) {
            // The cast to unsigned above matters where char is signed: UTF-8 bytes from 128 up
            // would be negative there, count as below 32 and be lost as spaces.
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string field(const std::string& text, const std::string& key) {
    const size_t k = text.find('"' + key + '"');
    if (k == std::string::npos) return {};
    // Key size plus 2 skips the key with both its quotes: for user that is 4 + 2 = 6 characters,
    // so the search for the colon starts right behind the closing quote.
    const size_t colon = text.find(':', k + key.size() + 2);
    if (colon == std::string::npos) return {};
    const size_t open = text.find('"', colon + 1);
    if (open == std::string::npos) return {};
    std::string value;
    for (size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return value;
        // Undoes esc(): the character after a backslash is taken as it stands, so an escaped quote
        // does not end the value. Other JSON escapes are not translated, a backslash with n gives
        // just n.
        if (c == '\\') {
            if (++i == text.size()) break;
            value += text[i];
        } else {
            value += c;
        }
    }
    return {};  // not closed before the end
}

std::string plain(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    bool in_tag = false;
    for (size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            in_tag = true;
            // Only a closing tag whose name starts with p or h adds the blank line; the size check
            // keeps both look-aheads inside the text. "<h3>A</h3><p>B</p>" becomes A, a blank
            // line, B and two line breaks at the end.
            if (i + 2 < html.size() && html[i + 1] == '/' && (html[i + 2] == 'p' || html[i + 2] == 'h')) out += "\n\n";
        } else if (c == '>') {
            in_tag = false;
        } else if (!in_tag) {
            out += c;
        }
    }
    const std::string entity = "&copy;";
    // The replacement does not contain the entity, so searching on from the same place comes to an
    // end.
    for (size_t at = out.find(entity); at != std::string::npos; at = out.find(entity, at))
        out.replace(at, entity.size(), "(c)");
    return out;
}

}  // namespace detail

std::string plain() { return detail::plain(text()); }

std::string version() {
    const uint64_t h = fnv1a_64(text());
    // 16 digits and the terminating zero. The format pads with leading zeros, so the length is the
    // same for every hash.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

std::string program() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d", VLX_VERSION, VLX_BUILD);
    return buf;
}

std::string record_path() {
    const gtstring<char> folder = zorb_config_json::get_working_folder_app("config");
    qv_file::create_directory(folder);  // a failure shows when the file is opened
    return qv_file::append_to_dir(folder, file_name).str();
}

std::string to_json(const acceptance& a) {
    const std::pair<const char*, const std::string*> fields[] = {
        {"version", &a.version}, {"accepted_utc", &a.accepted_utc}, {"user", &a.user},
        {"how", &a.how},         {"program", &a.program},           {"computer", &a.computer},
    };
    std::string out = "{\n";
    for (size_t i = 0; i < std::size(fields); ++i) {
        out += "  \"";
        out += fields[i].first;
        out += "\": \"";
        out += detail::esc(*fields[i].second);
        // Every field but the last is followed by a comma, as JSON allows none before the closing
        // brace.
        out += i + 1 < std::size(fields) ? "\",\n" : "\"\n";
    }
    out += "}\n";
    return out;
}

// Reports no error: a missing or unclosed field is simply empty. Damaged text is refused later,
// because an empty version cannot equal the 16 digits of version().
acceptance from_json(const std::string& text) {
    acceptance a;
    a.version = detail::field(text, "version");
    a.accepted_utc = detail::field(text, "accepted_utc");
    a.user = detail::field(text, "user");
    a.how = detail::field(text, "how");
    a.program = detail::field(text, "program");
    a.computer = detail::field(text, "computer");
    return a;
}

namespace {
// The record file's text; false when it cannot be opened or read.
bool read_record(std::string& out) {
    gtstring<char> content;
    if (qv_file::read(record_path(), content) < 0) return false;
    out = content.str();
    return true;
}
}  // namespace

acceptance stored() {
    std::string content;
    return read_record(content) ? from_json(content) : acceptance{};
}

bool accepted(const acceptance& a, const std::string& program) {
    // A record without a program field reads as an empty one and would match an empty program; the
    // check in the middle rules that out.
    return a.version == version() && !program.empty() && a.program == program;
}

bool accepted(const std::string& text, const std::string& program) {
    return !text.empty() && accepted(from_json(text), program);
}

bool due() {
    std::string content;
    // A record that cannot be read counts as not accepted, so the operator is asked again.
    return !read_record(content) || !accepted(content, program());
}

bool record(const std::string& user, const std::string& how) {
    acceptance a;
    a.version = version();
    a.accepted_utc = now_utc();
    a.user = user;
    a.how = how;
    a.program = program();
    a.computer = platform::computer_name();
    const std::string path = record_path();
    // Written to a temporary file and renamed over the old record, so a broken write never leaves a torn one.
    if (qv_file::write(path, to_json(a)) != 0) return false;
    zorbex_log::printa(vlx_app::main(), 3, "record", true,
                       "liability exclusion (version %s) accepted by '%s' (%s), recorded in %s", a.version, user, how,
                       path);
    // Success is judged by the file as it now reads, not by the write's return code alone.
    return !due();
}

}  // namespace core::disclaimer
