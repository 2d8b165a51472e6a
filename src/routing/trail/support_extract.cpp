/*
 * Picks the lines belonging to one source ticket out of log files and describes the search in a
 * short text. needles_of turns the ticket and its trace into search strings, connection_logs names
 * the targets' log files, and collect_matching runs each line of a file past the needles and keeps
 * the hits, redacted on request. The needle list is positional: entry 0 is the bare ticket and is
 * matched by other borders than the "key=N" entries behind it. Files and folders that cannot be
 * opened add nothing; read_lines alone reports that to its caller.
 */
#include "src/routing/trail/support_extract.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "src/config/_config_json.h"
#include "src/routing/logs/redact_accounts.h"

namespace trail_view {

namespace fs = std::filesystem;

namespace {

bool digit_at(const std::string& s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// A character that continues a key name: "id=" right after one is the end of another key (uid=, conid=, pos-id=).
bool key_char_at(const std::string& s, size_t i) {
    // isalnum is undefined for negative values, which a plain char above 127 can be, hence the
    // cast. The index is not checked here; the caller tests at > 0 first.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    return std::isalnum(c) || c == '-' || c == '_';
}

// A rejected hit does not end the search: "uid=77" in "uid=771 uid=77" fails at position 0 because
// a 1 follows, then is found at 8, where the line ends.
bool contains_needle(const std::string& line, const std::string& needle, bool bare_number) {
    if (needle.empty()) return false;
    for (size_t at = line.find(needle); at != std::string::npos; at = line.find(needle, at + 1)) {
        if (digit_at(line, at + needle.size())) continue;
        if (at > 0 && (bare_number ? digit_at(line, at - 1) : key_char_at(line, at - 1))) continue;
        return true;
    }
    return false;
}

// A linear search instead of a set, so the needles keep the order of their first appearance.
void add_once(std::vector<std::string>& list, std::string v) {
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(std::move(v));
}

// Every "acct=" value becomes the mark; an empty value ends the line's redaction.
std::string without_acct_values(std::string l) {
    static const std::string tag = "acct=";
    for (size_t at = l.find(tag); at != std::string::npos; at = l.find(tag, at)) {
        const size_t from = at + tag.size();
        if (from >= l.size() || l[from] == ' ' || l[from] == '"' || l[from] == ',') break;
        size_t end = l.find_first_of(" \",", from);
        if (end == std::string::npos) end = l.size();
        l.replace(from, end - from, routing::kRedacted);
        // Continues behind the inserted mark, so the replacement is not searched again and the
        // loop moves on to the next tag: in "acct=ABC,acct=XYZ" both values are replaced.
        at = from + std::string(routing::kRedacted).size();
    }
    return l;
}

// Works through error codes: a folder that cannot be listed ends the loop and keeps what was found
// so far. The log file itself is not checked for; collect_matching passes over a path that does
// not open.
void logs_in(const fs::path& folder, bool only_target_prefix, std::vector<std::string>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Separate from ec, so one entry whose status cannot be read is skipped without ending the
        // walk over the others.
        std::error_code st_ec;
        if (!fs::is_directory(it->symlink_status(st_ec)) || st_ec) continue;
        if (only_target_prefix && it->path().filename().string().rfind("target_", 0) != 0) continue;
        out.push_back((it->path() / "zorb_copier_core.log").string());
    }
}

}  // namespace

// Adds to what lines already holds. A last line without a line feed is taken as well, unlike in
// journal_source::refresh, which leaves it for its next read.
bool read_lines(const std::string& path, std::vector<routing::trail::line>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string raw; std::getline(in, raw);) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (routing::trail::line l = routing::trail::parse(raw); l.ok) lines.push_back(std::move(l));
    }
    return true;
}

std::vector<std::string> needles_of(long long ticket, const routing::trail::trace& t) {
    // Must stay the first entry, since line_matches treats index 0 as the bare number. A negative
    // ticket is searched in its unsigned form.
    std::vector<std::string> out{std::to_string(static_cast<unsigned long long>(ticket))};
    for (const auto& b : t.branches)
        for (const auto& l : b.lines) {
            // Ids of zero or below are left out, as they would make needles such as "uid=0" that
            // belong to no particular copy.
            if (l.uid > 0) add_once(out, "uid=" + std::to_string(l.uid));
            if (l.orderid > 0) add_once(out, "id=" + std::to_string(l.orderid));
        }
    return out;
}

bool line_matches(const std::string& line, const std::vector<std::string>& needles) {
    for (size_t i = 0; i < needles.size(); ++i)
        if (contains_needle(line, needles[i], i == 0)) return true;
    return false;
}

void collect_matching(const std::string& path, const std::vector<std::string>& needles, bool redact,
                      const std::vector<std::string>& accounts, std::vector<std::string>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    for (std::string raw; std::getline(in, raw);) {
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // The line is tested as it was read and redacted only afterwards, so a replaced number
        // cannot cost a match.
        if (!line_matches(raw, needles)) continue;
        out.push_back(redact ? routing::redact_accounts(without_acct_values(raw), accounts) : raw);
    }
}

std::vector<std::string> connection_logs() {
    std::vector<std::string> out;
    const fs::path root = zorb_config_json::get_log_folder(false, zorb_config_json::text()).str();
    if (root.empty()) return out;
    std::error_code ec;
    // The folder "target" lacks the underscore that the prefix test in the second call asks for,
    // so its logs are not listed twice.
    if (fs::is_directory(fs::symlink_status(root / "target", ec)) && !ec) logs_in(root / "target", false, out);
    logs_in(root, true, out);
    return out;
}

// The counts come from the caller and are printed as given. Redaction runs last over the finished
// text, so a field added above it goes through it as well.
std::string environment_text(long long ticket, const routing::trail::trace& t, int64_t lines_read,
                             int64_t lines_written, bool redact, const std::vector<std::string>& accounts) {
    std::string s = "Vantolux - log extract\n";
    s += "version            : " + std::to_string(VLX_VERSION) + "." + std::to_string(VLX_BUILD) + "\n";
    s += "source order       : MetaTrader ticket " + std::to_string(ticket) + "\n";
    s += "source             : " + (t.source.empty() ? std::string("-") : t.source) + "\n";
    s += "branches           : " + std::to_string(t.branches.size()) + "\n";
    // Indexed by outcome code in the same order as the labels of outcome_label, but left
    // untranslated. A new outcome has to be added in both places.
    static const char* const texts[] = {"still queued at the source", "never left this copier",
                                        "sent, no answer from the broker yet", "the broker refused it", "filled",
                                        "working at the broker"};
    for (const auto& b : t.branches) {
        const int o = static_cast<int>(b.outcome);
        s += "  target " + std::to_string(b.target) + "  uid " + std::to_string(b.uid) + "  -> " +
             (o >= 0 && o <= 5 ? texts[o] : "unknown") + "\n";
    }
    s += "trail lines read   : " + std::to_string(lines_read) + "\n";
    s += "lines in this file : " + std::to_string(lines_written) + "\n";
    s += std::string("redaction          : ") +
         (redact ? "ON  - account numbers removed" : "OFF - account numbers are present") + "\n";
    s += "search scope       : the OPEN log files of this session. Rotated\n";
    // 21 blanks match the width of the "search scope       : " label, which lines this text up
    // with the values above.
    s += std::string(21, ' ') + "archives are not read.\n";
    s += "\n";
    s += "This file was written by the copier and sent by nobody: the program\n";
    s += "does not contact a server on its own.\n";
    return redact ? routing::redact_accounts(s, accounts) : s;
}

}  // namespace trail_view
