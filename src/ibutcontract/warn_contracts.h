#pragma once
// Contracts to warn the operator about (expiring soon, expired, invalid), one entry per uid; the global state
// drains the list as an operator page.
#include <cstdint>
#include <map>
#include <memory>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"

class zorb_contract;

class qvZORB_warn_contracts : public qv_mutex {
public:
    enum kind : int32_t { expires_soon = 0, expired = 1, invalid = 2 };

    qvZORB_warn_contracts();
    ~qvZORB_warn_contracts() override;

    // A later warning for the same uid replaces the earlier one.
    void warn_contract(const std::shared_ptr<zorb_contract>& contract, const gtstring<char>& text, int32_t kind);
    void clear();
    int32_t size() const;
    // "<ul><li>text expired=yes</li>...</ul>" in ascending uid order; the texts are HTML-escaped.
    gtstring<char> ExportHTML() const;

private:
    std::map<int32_t, std::shared_ptr<zorb_contract>> contracts;
    std::map<int32_t, gtstring<char>> texts;
    std::map<int32_t, int32_t> kinds;
};
