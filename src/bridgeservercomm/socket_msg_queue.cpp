/*
 * Queues records for a consumer and signals an event for each one added.
 */
#include "src/bridgeservercomm/socket_msg_queue.h"

const qv_mfc_str& qvMSG::msg() const {
    static const qv_mfc_str empty;
    return text ? *text : empty;
}

qv_socket_msg_handler::qv_socket_msg_handler() : qv_shared_ptr_queue<qvMSG>("qv_shared_ptr_queue", true) {}

qv_socket_msg_handler::~qv_socket_msg_handler() { auto_clean(); }

void qv_socket_msg_handler::add_message(std::shared_ptr<qv_mfc_str> text, uint32_t type, uint64_t wparam,
                                        int64_t lparam) {
    push(std::make_shared<qvMSG>(std::move(text), type, wparam, lparam));
    // Signalled only after the push: the other way round, a woken consumer could find the queue
    // empty and go back to waiting.
    event_.set_event();
}

size_t qv_socket_msg_handler::size() {
    qv_lock hold(*this);
    return items ? items->size() : 0;
}
