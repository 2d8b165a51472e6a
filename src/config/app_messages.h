#pragma once
// The confirmation messages that an operator may be asked, with the answer a message gives by default and
// whether "do not show again" may be chosen for it.
#include <array>

namespace i18n {

struct app_message {
    int id;
    const char* title;  // English source text; translated where it is shown
    int default_answer;
    bool may_suppress;
};

inline constexpr std::array<app_message, 6> app_messages{{
    {1, "Remove contracts", 2, true},
    {7, "Edit IBKR contract", 2, true},
    {8, "Cancel order", 2, true},
    {30, "Trace an order", 4, false},
    {31, "Trace an order", 2, false},
    {32, "Trace an order", 1, false},
}};

// The row of the message id, or nullptr.
constexpr const app_message* find_app_message(int id) {
    for (const app_message& m : app_messages)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace i18n
