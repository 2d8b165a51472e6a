/*
 * Checks labels and builds default ones: the code here shapes a wished text, while the registry
 * judges it and makes it unique. Registry work runs inside on_core, and default_ibkr_source_name
 * calls check_source_name from within its own on_core body, so on_core must accept a nested call
 * on the core thread.
 */
#include "src/session/source_name_actions.h"

#include <vector>

#include "src/core/main_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace core::actions {

namespace {

std::shared_ptr<zorb_metatrader_map> registry() {
    zorb_globals* globals = vlx_app::globals();
    return globals ? std::dynamic_pointer_cast<zorb_metatrader_map>(globals->registry()) : nullptr;
}

// The result is never empty, so parts[0] exists even for an empty token; "A--B" gives A, an empty
// part and B.
std::vector<std::string> split_at_hyphens(const std::string& token) {
    std::vector<std::string> parts(1);
    for (char c : token) {
        if (c == '-') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// The label a Signal API token asks for, before it is made unique.
std::string signal_wish(const std::string& token) {
    const std::vector<std::string> parts = split_at_hyphens(token);
    // SIG-MT5-123-demo-x9 has five parts and gives "API MT5 123 demo", as the loop below stops
    // before the last one. SIG-MT5-123 has only three and gives "Signal API". The size test comes
    // first because it guards parts[1].
    if (parts.size() < 4 || parts[0] != "SIG" || (parts[1] != "MT4" && parts[1] != "MT5")) return "Signal API";
    std::string wish = "API " + parts[1] + " " + parts[2];
    for (size_t i = 3; i + 1 < parts.size(); ++i) wish += " " + parts[i];
    return wish;
}

}  // namespace

int check_source_name(const std::string& name, const std::shared_ptr<zorb_metatrader>& self) {
    return on_core([&] {
        const auto sources = registry();
        return sources ? sources->check_label(zorb_metatrader_map::text(name), self) : zorb_metatrader_map::label_empty;
    });
}

bool name_passes(const std::string& name, const std::shared_ptr<zorb_metatrader>& self) {
    if (check_source_name(name, self) == zorb_metatrader_map::label_ok) return true;
    std::shared_ptr<qv_log> log = self ? self->logger() : nullptr;
    if (!log) log = core::main_log();
    zorbex_log::printa(log, 2, "name_passes", true, "source name '%s' refused (empty, too long, a quote, or in use)",
                       name);
    return false;
}

std::string default_signal_source_name(const std::string& token) {
    return on_core([&] {
        const std::string wish = signal_wish(token);
        const auto sources = registry();
        // Null stands for a source that does not exist yet; without a registry the wish is
        // returned as it is.
        return sources ? sources->default_label(nullptr, zorb_metatrader_map::text(wish)).str() : wish;
    });
}

std::string default_ibkr_source_name(const std::string& account, int client_id,
                                     const std::shared_ptr<zorb_metatrader>& self) {
    return on_core([&] {
        const auto sources = registry();
        if (!sources) return account;
        std::string wish = account;
        // Account U1 with client id 7 becomes "U1 (7)" on any verdict but label_ok, not only when
        // the label is in use; default_label then settles a remaining clash.
        if (check_source_name(account, self) != zorb_metatrader_map::label_ok)
            wish += " (" + std::to_string(client_id) + ")";
        return sources->default_label(self, zorb_metatrader_map::text(wish)).str();
    });
}

}  // namespace core::actions
