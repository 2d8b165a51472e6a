// Every EA text on the bridge's message thread: registration as a source or as a MetaTrader target's executor EA,
// refusals with their status code, and the hand-over of account, sync and trade messages to the connection's source.
#include <cstdio>
#include <cstring>

#include "diDazodaVuvezu/src/ident_token.h"
#include "diDazodaVuvezu/src/protocol_new.h"
#include "liball/std/log_qv.h"
#include "src/bridgeservercomm/mt_comm_server.h"
#include "src/config/_config_json.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/token_hint.h"
#include "src/core/zorbex_log.h"
#include "src/globals/global_state_link.h"
#include "src/globals/zorb_globals.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/mt_targets/mt_target.h"
#include "src/routing/mt_targets/remote_ea.h"

namespace {

// Looked up again for each use and not cached. It is null when there is no global state or when
// the registry is of another type, and callers treat that like a source that was not found.
std::shared_ptr<zorb_metatrader_map> registry_now() {
    auto state = global_state_link::get();
    return state ? std::dynamic_pointer_cast<zorb_metatrader_map>(state->registry()) : nullptr;
}

// Accepts a null source and then falls back to the main log, as it does for a source without a
// logger.
std::shared_ptr<qv_log> log_of(const std::shared_ptr<zorb_metatrader>& source) {
    auto log = source ? source->logger() : nullptr;
    return log ? log : core::main_log();
}

// Builds the token from the version, account name and company in the registration itself. Both
// kinds of registration use it, so targets and sources are matched on the same three values. A
// missing field counts as 0 or as empty text.
qv_mfc_str token_of(qv_mt_protocol& msg) {
    return ident_token::make(msg.get_int("/mtv", 0), msg.get_str("/acc_name", ""), msg.get_str("/company", ""));
}

}  // namespace

bool mt_comm_server::remote_admitted(long connection, const qv_mfc_str& token) {
    {
        // The lock covers the set lookup alone and is released before the peer lookup and the
        // refusal, which call out of this class.
        std::lock_guard<std::mutex> hold(connections_lock_);
        if (!remote_eas_.count(connection)) return true;
    }
    const std::string peer = net::peer(connection);
    if (routing::remote_ea_listed(config_ ? config_->local() : nullptr, token.str(), peer)) return true;
    const std::string key = routing::remote_ea_key(token.str());
    // The refusal is sent and the connection closed here, so a caller that gets false just
    // returns.
    reject_client(connection, -2,
                  "MT registration REFUSED on the remote port: peer %s is not listed for this ident token. List it "
                  "in config.json under %s (addresses separated by \",\"). token=%s",
                  peer.c_str(), key.c_str(), core::token_hint(token.str()).c_str());
    return false;
}

int mt_comm_server::treatClientMessage(const qv_mfc_str& text, long connection) {
    auto state = global_state_link::get();
    // Once the application is closing, texts are dropped unparsed, so no registration can bind a
    // source during shutdown.
    if (state && state->closing.load()) return 0;
    auto msg = std::make_shared<qv_mt_protocol>();
    if (!msg->do_parse(text)) {
        zorbex_log::printa(core::main_log(), 1, "treatClientMessage", true, "Invalid message format.");
        return 0;
    }
    auto registry = registry_now();
    auto source = registry ? registry->socket2mti(connection, true) : nullptr;
    const int type = msg->msgt();
    // Must come before the source check: a target terminal's connection need not have a source,
    // and its lines would otherwise be dropped with the error below.
    if (type == 20) {
        // A target terminal's line: matched to its target by the connection on the core thread.
        routing::mt_target_bridge_line(connection, text.str());
        return 0;
    }
    // Past this test only a registration can have a null source. For the other types a source was
    // found, which also means the registry is not null, so the cases below use both without
    // checking again.
    if (type != 0 && !source) {
        zorbex_log::printa(core::main_log(), 1, "treatClientMessage", true,
                           "Can't find MetaTrader instance for connection.");
        return 0;
    }
    switch (type) {
        case -1: break;
        case 0:
            // A registration speaks for the terminal that sends it now (one that switched account registers again
            // on its connection): the source the connection carried lets it go before any check. A refusal closes
            // the connection only later, and the account, sync and trade texts queued behind it would otherwise be
            // taken for that source's.
            if (source) registry->unregisterInstance(source, connection, true);
            // Any role other than "target", including none, registers as a source.
            if (msg->get_str("/role", "").str() == "target") register_target(msg, connection);
            else register_source(msg, connection);
            break;
        // Lets the source go but leaves the connection open, so the EA can register again on it
        // with a type 0 message.
        case 1: registry->unregisterInstance(source, connection, true); break;
        case 2:
        case 3:
        case 4: source->push_message(msg, false); break;
        case 6: source->end_boarding(true); break;
        default:
            // The source decides whether this type is to be reported, and the line goes to the
            // source's own log where it has one.
            if (source->note_unknown_msgt(type))
                zorbex_log::printa(log_of(source), 2, "treatClientMessage", true,
                                   "[MT MSG] %s: message type %d is unknown to this copier and is ignored - the EA is "
                                   "newer than the copier",
                                   source->display_name(), type);
            break;
    }
    return 0;
}

void mt_comm_server::register_target(const std::shared_ptr<qv_mt_protocol>& msg, long connection) {
    const qv_mfc_str token = token_of(*msg);
    const qv_mfc_str account = msg->get_str("/acc_name", "");
    // Admission is checked before the targets are searched, so an unlisted remote peer gets the
    // same refusal whether or not the token exists.
    if (!remote_admitted(connection, token)) return;
    auto state = global_state_link::get();
    std::shared_ptr<zorbex_target> found;
    if (state)
        for (const auto& target : state->targets())
            if (target && target->kind == zorbex_target::mt_target && target->token().str() == token.str()) {
                // The first MetaTrader target with this token wins; targets of other kinds are
                // passed over even if their token is equal.
                found = target;
                break;
            }
    if (!found) {
        reject_client(connection, -2,
                      "MT TARGET registration REJECTED: no MetaTrader target with this ident token. Create it in the "
                      "copier first (New Target, kind MetaTrader, paste the token). token=%s account=%s",
                      core::token_hint(token.str()).c_str(), account.c_str());
        return;
    }
    if (!found->enabled.load()) {
        // Code -3 is used when the target or source exists but is switched off. The other refusals
        // in these functions send -2.
        reject_client(connection, -3, "MT TARGET registration REFUSED: target %d is switched off. token=%s",
                      found->target_id, core::token_hint(token.str()).c_str());
        return;
    }
    // The connection is bound to the target before the EA is sent status 0, so the target is ready
    // for lines the EA sends in answer to it.
    routing::mt_target_bridge_accept(connection, found->target_id);
    if (state) state->messages().client_conn_status_to_socket(0, connection);
    routing::log_target_v(found->target_id, 3, "treatClientMessage",
                          "MT TARGET registration ACCEPTED: target %d token=%s ea-version=%d", found->target_id,
                          core::token_hint(token.str()).c_str(), msg->get_int("/eav", 0));
}

void mt_comm_server::register_source(const std::shared_ptr<qv_mt_protocol>& msg, long connection) {
    const qv_mfc_str token = token_of(*msg);
    if (!remote_admitted(connection, token)) return;
    auto registry = registry_now();
    // A missing registry ends in the same refusal as an unknown token.
    auto source = registry ? registry->find_by_token(token) : nullptr;
    if (!source) {
        reject_client(connection, -2,
                      "MT registration REJECTED: no source with this ident token. Create the source in the copier "
                      "first. token=%s company=%s account=%s version=%d",
                      core::token_hint(token.str()).c_str(), msg->company().c_str(), msg->account().c_str(),
                      msg->mt_version());
        return;
    }
    if (source->source_kind() != zorb_metatrader::kind_metatrader) {
        reject_client(connection, -2,
                      "MT registration REJECTED: the token belongs to a source that is not a MetaTrader source (%s). "
                      "token=%s",
                      source->kind_name().c_str(), core::token_hint(token.str()).c_str());
        return;
    }
    if (!source->active()) {
        reject_client(connection, -3, "MT registration REFUSED: source is deactivated. token=%s",
                      core::token_hint(token.str()).c_str());
        return;
    }
    // Comes after the other checks, so a registration refused by them does not reach the source's
    // data. A false result means the source did not take the registration, and it is then not
    // bound to the connection.
    if (!source->update_from_parser(msg)) {
        reject_client(connection, -2,
                      "MT registration REFUSED: sync mode is exclusive - detach the other qvEAScanOrder / "
                      "position_sync first. token=%s",
                      core::token_hint(token.str()).c_str());
        return;
    }
    const std::string peer = net::peer(connection);
    // A peer on this machine, or one whose address is unknown, is stored as an empty text, which
    // the log line below shows as "local". A remote address is stored as it is.
    source->set_peer_ip(qv_mfc_str(peer.empty() || net::is_loopback(peer) ? std::string() : peer));
    registry->registerInstance(source, connection, true);
    registry->save_db(source);
    const qv_mfc_str from = source->peer_ip();
    zorbex_log::printa(log_of(source), 3, "treatClientMessage", true,
                       "MT registration ACCEPTED: token=%s ea-version=%d dll-version=%d location=%s from=%s",
                       core::token_hint(token.str()), source->ea_version(), source->dll_version(), source->location(),
                       from.empty() ? qv_mfc_str("local") : from);
}

void mt_comm_server::reject_client(long connection, int code, const char* format, ...) {
    char line[2048];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // The finished text is passed as an argument and not as the format, because it can contain a
    // company or account name sent by the EA, and a percent sign in it must not be read as a
    // format code.
    zorbex_log::printa(core::main_log(), 3, "reject_client", true, "%s", line);
    // Connection 0 stands for no connection: the refusal is logged, but there is nobody to send
    // the code to and nothing to close.
    if (connection == 0) return;
    // The status code has to go out before the close, or the EA would lose its connection without
    // learning the reason. Without a global state the connection is closed with no code sent.
    if (auto state = global_state_link::get()) state->messages().client_conn_status_to_socket(code, connection);
    net::close(connection);
    zorbex_log::printa(core::main_log(), 3, "reject_client", true, "MT connection dropped after refusal (conn=%lld)",
                       static_cast<long long>(connection));
}
