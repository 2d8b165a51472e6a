#pragma once
// The settings page's fixed table: 50 items in eight sections, each with a stable id (by which read and apply
// address it), a key, a kind, a label, a help text and two bounds. Constant data; labels, help texts, groups and
// titles are English source texts that whoever shows them translates. Callable from any thread.
#include <string>
#include <vector>

namespace core::settings_ops {

// 0 copying, 1 signal_output, 2 subscriptions, 3 mail, 4 connection, 5 logs, 6 ai, 7 confirmations.
using section = int;

// Kinds: 0 bool, 1 int, 2 text, 3 choice, 4 folder, 5 password, 6 secret, 7 readonly, 8 action.
struct item {
    int id;
    const char* key;
    section sec;
    int kind;
    const char* group;  // null: none
    const char* label;
    const char* help;
    int min;
    int max;
};

// The first row of the table; count (when given) receives 50.
const item* items(int* count);
// The row of the id (a direct look-up), null for an id outside 0 to 49.
const item* find(int id);
// The row of the key, compared byte for byte; null for an empty or unknown key.
const item* find(const std::string& key);
// Empty for a section above 7.
std::string section_title(section s);
std::string section_key(section s);
// The name under which the page shows a kind ("bool", "int", ...); empty for an unknown kind.
std::string kind_name(int kind);
// The texts of a choice item by index: the encryption modes (translated) for 27, the AI providers for 44; empty
// for every other id.
std::vector<std::string> choices(int id);

}  // namespace core::settings_ops
