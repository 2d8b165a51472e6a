/*
 * Builds tagged texts for the expert advisors and hands them to the bridge server. A method
 * typically takes the bridge from live_bridge(), starts a text with fresh(), appends its tags and
 * sends it through deliver() or, for money, master account and positions, through
 * deliver_account_data(), which checks the registration first. With `post` the text goes to
 * postClientMessage(), otherwise to sendClientMessage(). The bridge is asked for on each call, so
 * a replaced server is picked up by the next message.
 */
#include "src/globals/ea_messages.h"

#include <chrono>
#include <thread>

#include "diDazodaVuvezu/src/protocol.h"
#include "src/contracts/ib_contract_facade.h"
#include "src/ibutcontract/zorb_contract_map.h"

namespace {

constexpr int account_data = 25;
constexpr int position = 26;
constexpr int close_expert = 29;
constexpr int copier_status = 30;
constexpr int set_severity = 31;

qv_bridge_protocol::bridge_mt_msg fresh(int category) {
    qv_bridge_protocol::bridge_mt_msg text;
    text.str().reserve(50);
    qv_bridge_protocol::add_category(text, category);
    return text;
}

int ib_connection_state() {
    auto facade = ib_contract_facade::installed();
    return facade ? facade->connected() : 0;
}

}  // namespace

// Empty as well when a server exists but nobody is connected, so callers skip building a text
// without a receiver.
std::shared_ptr<bridge_server> ea_messages::live_bridge() const {
    auto live = server();
    return live && live->clientsConnected() >= 1 ? live : nullptr;
}

// Socket 0 means every connection here, registered or not, which is why account data must not come
// this way with 0.
int ea_messages::deliver(const std::shared_ptr<bridge_server>& server, const text& message, long socket, bool post) {
    if (!server) return -1;
    return post ? server->postClientMessage(message, socket) : server->sendClientMessage(message, socket);
}

int ea_messages::deliver_account_data(const std::shared_ptr<bridge_server>& server, const text& message,
                                      const instance_ptr& instance, bool post) {
    // A named instance that is connected but not registered gets nothing, and 0 is answered
    // without falling back to the broadcast. An instance without a connection is treated like no
    // instance and leads to the broadcast below.
    if (instance && instance->socket_id() != 0)
        return instance->registered() ? deliver(server, message, instance->socket_id(), post) : 0;
    int written = 0;
    for (const auto& one : instances ? instances() : std::vector<instance_ptr>{}) {
        // Skipping socket 0 is essential: deliver() would take it as every connection and reach
        // unregistered ones too.
        if (!one || !one->registered() || one->socket_id() == 0) continue;
        // Counts successes only: with registered connections 7 and 9, of which 9 fails, the answer
        // is 1.
        if (deliver(server, message, one->socket_id(), post) == 1) ++written;
    }
    return written;
}

int ea_messages::client_cmd_close(bool post, unsigned int, unsigned int) {
    if (auto server = live_bridge()) {
        deliver(server, fresh(close_expert), 0, post);
        server->wait_for_clients_closed(wait_closed_ms, 5);
    }
    // sleep_for resumes after a signal for the time that is left.
    if (postwait_ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(postwait_ms));
    // Asked for again, because the server may have been replaced or removed during the waits.
    auto now = server();
    return now ? now->clientsConnected() : 0;
}

int ea_messages::client_net_liquid_delta(const instance_ptr& instance, bool post) {
    auto server = live_bridge();
    if (!server) return 0;
    auto message = fresh(account_data);
    qv_bridge_protocol::add_tag(message, 350, accounts ? accounts->SumMoney(false, text()) : 0.0);
    qv_bridge_protocol::add_tag(message, 351, accounts ? accounts->SumMoney(true, text()) : 0.0);
    return deliver_account_data(server, message, instance, post);
}

int ea_messages::client_ib_conn_status(int state, const instance_ptr& instance, bool post) {
    auto server = live_bridge();
    if (!server) return 0;
    auto message = fresh(copier_status);
    qv_bridge_protocol::add_tag(message, 750, 2);
    qv_bridge_protocol::add_tag(message, 751, state);
    return deliver(server, message, instance ? instance->socket_id() : 0, post);
}

int ea_messages::client_conn_status_to_socket(int status, long socket) {
    // Refused, because deliver() would turn 0 into a broadcast. The send below uses server() and
    // not live_bridge(), so a missing server shows as -1 and not as 0.
    if (socket == 0) return -1;
    auto message = fresh(copier_status);
    qv_bridge_protocol::add_tag(message, 750, 2);
    qv_bridge_protocol::add_tag(message, 751, status);
    return deliver(server(), message, socket, true);
}

int ea_messages::client_ib_account_names(const instance_ptr& instance, bool post) {
    auto server = live_bridge();
    if (!server || ib_connection_state() < 2) return 0;
    auto message = fresh(copier_status);
    qv_bridge_protocol::add_tag(message, 750, 3);
    qv_bridge_protocol::add_tag(message, 751, accounts ? accounts->master_account() : text());
    return deliver_account_data(server, message, instance, post);
}

int ea_messages::client_new_loglevel(int level, const instance_ptr& instance, bool post) {
    auto server = live_bridge();
    if (!server) return 0;
    auto message = fresh(set_severity);
    qv_bridge_protocol::add_tag(message, 750, level);
    return deliver(server, message, instance ? instance->socket_id() : 0, post);
}

int ea_messages::client_send_loglevel(int level, bool post) {
    auto server = live_bridge();
    if (!server) return 0;
    auto message = fresh(copier_status);
    qv_bridge_protocol::add_tag(message, 750, 500);
    qv_bridge_protocol::add_tag(message, 751, level);
    return deliver(server, message, 0, post);
}

// Empty without a book for the uid; both callers take an empty text as nothing to send. Tag 300 is
// left out when the book has no contract, so tags 301 and 302 then follow the category directly.
gtstring<char> ea_messages::position_text(int32_t uid) const {
    auto book = contracts ? contracts->position_map->contract_positions(uid) : nullptr;
    if (!book) return {};
    auto message = fresh(position);
    if (auto contract = book->contract_of()) qv_bridge_protocol::add_tag(message, 300, contract->local_symbol);
    qv_bridge_protocol::add_tag(message, 301, book->sum_signed_positions(text()));
    qv_bridge_protocol::add_tag(message, 302, accounts ? accounts->master_account() : text());
    return message;
}

int ea_messages::client_ib_positions(const instance_ptr& instance, bool post) {
    if (!instance || !contracts) return 0;
    auto server = live_bridge();
    if (!server) return 0;
    std::vector<std::shared_ptr<ibapi_contract_position_map>> books;
    contracts->position_map->export_elements_const(books);
    for (const auto& book : books) {
        if (!book) continue;
        // The text is looked up again by uid, so a book removed since the export yields an empty
        // text and is skipped.
        text message = position_text(book->uidc());
        if (!message.empty()) deliver_account_data(server, message, instance, post);
    }
    return 0;
}

int ea_messages::update_single_position_all_metatraders(int uid, bool post) {
    auto server = live_bridge();
    if (!server) return 0;
    text message = position_text(uid);
    // The null instance asks for the broadcast to the registered connections. The delivery count
    // is dropped; the method answers 0 either way.
    if (!message.empty()) deliver_account_data(server, message, nullptr, post);
    return 0;
}

int ea_messages::post_raw_to_socket(const text& message, long socket) {
    auto now = server();
    if (socket == 0 || !now) return -1;
    return now->postClientMessage(message, socket);
}

void ea_messages::drop_socket(long socket) {
    auto now = server();
    if (socket != 0 && now) now->close_client(socket);
}
