#include "src/ibutcontract/warn_contracts.h"

#include <string>

#include "src/config/i18n.h"
#include "src/contracts/html_text.h"
#include "src/ibutcontract/zorb_contract.h"

qvZORB_warn_contracts::qvZORB_warn_contracts() : qv_mutex("qvZORB_warn_contracts") {}

qvZORB_warn_contracts::~qvZORB_warn_contracts() { clear(); }

void qvZORB_warn_contracts::warn_contract(const std::shared_ptr<zorb_contract>& contract, const gtstring<char>& text,
                                          int32_t kind) {
    if (!contract) return;
    qv_lock hold(*this);
    int32_t uid = contract->uidc();
    contracts[uid] = contract;
    texts[uid] = text;
    kinds[uid] = kind;
}

void qvZORB_warn_contracts::clear() {
    qv_lock hold(*this);
    contracts.clear();
    texts.clear();
    kinds.clear();
}

int32_t qvZORB_warn_contracts::size() const {
    qv_lock hold(*this);
    return static_cast<int32_t>(contracts.size());
}

gtstring<char> qvZORB_warn_contracts::ExportHTML() const {
    qv_lock hold(*this);
    std::string out = "<ul>";
    for (const auto& entry : contracts) {
        auto t = texts.find(entry.first);
        auto k = kinds.find(entry.first);
        bool bad = k != kinds.end() && k->second > 0;
        out += "<li>";
        out += html_escape(t == texts.end() ? std::string() : t->second.str());
        out += " ";
        out += html_escape(i18n::tr("expired="));
        out += html_escape(bad ? i18n::tr("yes") : i18n::tr("no"));
        out += "</li>";
    }
    out += "</ul>";
    return out;
}
