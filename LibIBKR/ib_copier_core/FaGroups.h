#pragma once
// The FA groups of one login, as TWS sends them in its answer to requestFA(GROUPS), with the last XML text.
// Read by the orchestration, core and send threads while a channel's reader thread parses a new answer; every read
// returns a copy.
#include <cstddef>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rororudu {

struct FaGroup {
    std::string name;                   // trimmed, never empty
    std::vector<std::string> accounts;  // in document order, trimmed, none empty
};

class FaGroups {
public:
    FaGroups() = default;
    FaGroups(const FaGroups&) = delete;
    FaGroups& operator=(const FaGroups&) = delete;

    // Replaces the groups by those of `xml` (none when it is not XML) and keeps the text; returns the number held.
    // Read with the parser's default options: no DTD is processed and no external entity is fetched.
    std::size_t parse(std::string_view xml);
    bool ready() const;
    std::vector<std::string> group_names() const;
    std::vector<FaGroup> groups() const;
    // Clears `out` and fills it with the accounts of the group of exactly that name; returns their number.
    std::size_t accounts_of(std::string_view name, std::vector<std::string>& out) const;
    // Nothing without groups; `name` when a group has exactly that name; otherwise the first group's name.
    std::optional<std::string> resolve_group(std::string_view name) const;
    std::string raw_xml() const;

private:
    mutable std::shared_mutex mutex_;
    std::vector<FaGroup> groups_;
    std::string raw_xml_;
};

}  // namespace rororudu
