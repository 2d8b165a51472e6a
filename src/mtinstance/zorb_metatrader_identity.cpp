// The identity of a source: the text its instance hash is computed over, the hash and the source id, whether the
// source is valid and live, and the names by which it is shown.
#include <cstdio>

#include "diDazodaVuvezu/src/protocol_parser.h"
#include "liball/std/fnv1a.h"
#include "src/mtinstance/source_links.h"
#include "src/mtinstance/zorb_metatrader.h"
#include "src/routing/signal_api/api_server.h"

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// Texts are printed as "%s" prints them: up to their first zero byte.
std::string until_nul(const gtstring<char>& t) { return std::string(t.c_str()); }

}  // namespace

zorb_metatrader::text zorb_metatrader::folder_name() const {
    guard hold(identity_mutex_);
    return qv_bridge_protocol::parser::make_plugin_folder_name(company_, account_, version_.load());
}

zorb_metatrader::text zorb_metatrader::identity_text() const {
    guard hold(identity_mutex_);
    switch (source_kind_.load()) {
        case kind_remote:
            return text("REMOTE-" + until_nul(ib_host_) + "-" + std::to_string(ib_port_) + "-" +
                        until_nul(ib_account_) + "-" + until_nul(account_));
        case kind_signal: return text("SIGNAL-" + until_nul(source_token_));
        case kind_ibkr:
            return text("IBKR-" + until_nul(ib_host_) + "-" + std::to_string(ib_port_) + "-" +
                        std::to_string(ib_client_id_));
        default: return folder_name();
    }
}

uint64_t zorb_metatrader::mtinstance_hash() const {
    if (const uint64_t kept = instance_hash_cache_.load(std::memory_order_acquire); kept != 0) return kept;
    guard hold(identity_mutex_);
    // Fixed at first use (the registration right after construction): later changes of company, account,
    // version, token or address do not move the source to another key. A hash of 0 is not kept.
    uint64_t hash = instance_hash_cache_.load(std::memory_order_relaxed);
    if (hash == 0) {
        hash = fnv1a_64(identity_text().str());
        instance_hash_cache_.store(hash, std::memory_order_release);
    }
    return hash;
}

int64_t zorb_metatrader::source_id_of(uint64_t hash) {
    const int64_t as_signed = static_cast<int64_t>(hash);
    return as_signed == INT64_MIN ? as_signed : (as_signed < 0 ? -as_signed : as_signed);
}

int64_t zorb_metatrader::mtinstance_hash_signed() const { return source_id_of(mtinstance_hash()); }

bool zorb_metatrader::running() const {
    auto hooks = source_links::get();
    switch (source_kind_.load()) {
        case kind_ibkr: return hooks->ib_source_connected && hooks->ib_source_connected(mtinstance_hash());
        case kind_signal: return routing::signal_source_connected(static_cast<long long>(mtinstance_hash()));
        case kind_remote: return hooks->remote_link_up && hooks->remote_link_up(mtinstance_hash_signed());
        default: return socket_.load() != 0;
    }
}

bool zorb_metatrader::valid() const {
    guard hold(identity_mutex_);
    switch (source_kind_.load()) {
        case kind_remote: return !ib_host_.empty() && ib_port_ > 0 && !remote_key_.empty() && !account_.empty();
        case kind_ibkr: return !ib_host_.empty() && ib_port_ > 0;
        default: return !location_.empty() || !source_token_.empty();
    }
}

zorb_metatrader::text zorb_metatrader::kind_name() const {
    switch (source_kind_.load()) {
        case kind_ibkr: return text("TWS/Gateway");
        case kind_signal: return text("Signal API");
        case kind_remote: return text("Remote Copier");
        default: break;
    }
    const int v = version_.load();
    return text(v == 4 ? "MT4" : v == 5 || v == 54 ? "MT5" : "generic");
}

zorb_metatrader::text zorb_metatrader::source_label() const {
    guard hold(identity_mutex_);
    switch (source_kind_.load()) {
        case kind_remote: return text("Remote");
        case kind_signal: return text("Generic");
        case kind_ibkr: return text(ib_account_.empty() ? "TWS" : "TWS " + ib_account_.str());
        default: break;
    }
    const int v = version_.load();
    const std::string tag = v == 4 ? "MT4" : v == 5 ? "MT5" : v == 54 ? "MT5h" : "Generic";
    return text(account_.empty() ? tag : tag + " " + account_.str());
}

std::string zorb_metatrader::display_name() const {
    guard hold(identity_mutex_);
    // An IBKR login has no company, terminal folder, MetaTrader account or version: it goes by the name the
    // configuration holds for it (the registry names every source it loads), else by its kind label.
    if (source_kind_.load() == kind_ibkr) return label_.empty() ? source_label().str() : until_nul(label_);
    std::string name = company_.empty() ? location_.str() : company_.str();
    char tail[64];
    if (!account_.empty()) {
        name += " (" + until_nul(account_);
        std::snprintf(tail, sizeof tail, ", v%d)", version_.load());
        name += tail;
    } else if (version_.load() > 0) {
        std::snprintf(tail, sizeof tail, " (v%d)", version_.load());
        name += tail;
    }
    return name;
}

zorb_metatrader::text zorb_metatrader::fingerprint(const text& separator) const {
    guard state_hold(state_mutex_);
    const std::string sep = separator.str();
    std::string out = "company=" + until_nul(company());
    out += sep + "account=" + until_nul(mt_account());
    out += sep + "version=" + std::to_string(version_.load());
    out += sep + "ea-version=" + std::to_string(ea_version_.load());
    out += sep + "dll-version=" + std::to_string(dll_version_.load());
    out += sep + "running=" + (running() ? "yes" : "no");
    out += sep + "location=" + until_nul(location());
    return text(out);
}

zorb_metatrader::text zorb_metatrader::fingerprint_short() const {
    guard hold(identity_mutex_);
    if (fingerprint_short_cache_.empty()) {
        std::string name = folder_name().str();
        for (char& c : name)
            if (c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|') c = '_';
        fingerprint_short_cache_ = text(name);
    }
    return fingerprint_short_cache_;
}

bool zorb_metatrader::note_unknown_msgt(int msgt) {
    guard hold(state_mutex_);
    return unknown_msgt_seen_.insert(msgt).second;
}
