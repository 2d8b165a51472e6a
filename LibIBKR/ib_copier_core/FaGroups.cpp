/*
 * Parses the group list from XML and answers lookups from memory. parse builds the new list first
 * and then replaces list and text together under the exclusive lock, while the readers copy under
 * a shared one. Two reads in a row may therefore see different answers if a parse comes between
 * them.
 */
#include "LibIBKR/ib_copier_core/FaGroups.h"

#include <mutex>

#include <pugixml.hpp>

namespace rororudu {

namespace {

std::string trimmed(std::string_view s) {
    constexpr std::string_view blanks = " \t\n\r";
    const auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(blanks);
    return std::string(s.substr(b, e - b + 1));
}

// Takes the Group children of the root element, whatever the root is called. A group without a
// name is left out, one without accounts is kept.
std::vector<FaGroup> read_groups(std::string_view xml) {
    std::vector<FaGroup> out;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto)) return out;
    for (const auto& g : doc.document_element().children("Group")) {
        FaGroup group;
        group.name = trimmed(g.child("name").text().get());
        if (group.name.empty()) continue;
        for (const auto& s : g.child("ListOfAccts").children("String")) {
            std::string account = trimmed(s.text().get());
            if (!account.empty()) group.accounts.push_back(std::move(account));
        }
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace

std::size_t FaGroups::parse(std::string_view xml) {
    // Done before locking, so readers are not held up by the XML work.
    auto parsed = read_groups(xml);
    std::unique_lock lock(mutex_);
    groups_ = std::move(parsed);
    raw_xml_ = std::string(xml);
    return groups_.size();
}

bool FaGroups::ready() const {
    std::shared_lock lock(mutex_);
    // Also false after an answer that held no usable group.
    return !groups_.empty();
}

std::vector<std::string> FaGroups::group_names() const {
    std::shared_lock lock(mutex_);
    std::vector<std::string> names;
    for (const auto& g : groups_) names.push_back(g.name);
    return names;
}

std::vector<FaGroup> FaGroups::groups() const {
    std::shared_lock lock(mutex_);
    return groups_;
}

std::size_t FaGroups::accounts_of(std::string_view name, std::vector<std::string>& out) const {
    out.clear();
    std::shared_lock lock(mutex_);
    for (const auto& g : groups_)
        if (g.name == name) {
            out = g.accounts;
            // If a name occurs twice, the first group in document order wins.
            break;
        }
    return out.size();
}

std::optional<std::string> FaGroups::resolve_group(std::string_view name) const {
    std::shared_lock lock(mutex_);
    // front() below needs at least one group.
    if (groups_.empty()) return std::nullopt;
    // With groups A and B, "B" gives B, while "X" and the empty name both give A.
    for (const auto& g : groups_)
        if (!name.empty() && g.name == name) return g.name;
    return groups_.front().name;
}

std::string FaGroups::raw_xml() const {
    std::shared_lock lock(mutex_);
    return raw_xml_;
}

}  // namespace rororudu
