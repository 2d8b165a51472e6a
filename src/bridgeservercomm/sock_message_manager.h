#pragma once
// Reassembles length-prefixed frames (qvSocketMessage) from a received byte stream and hands each payload, as
// text, to a message handler as a type-0 record of its connection; optionally decrypts every complete frame with a
// key the caller sets. No key is built in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "liball/std/qv_shared_ptr_queue.h"
#include "src/bridgeservercomm/socket_message.h"
#include "src/xml/Crypter.h"

class qv_socket_msg_handler;

class SockMessageManager {
public:
    explicit SockMessageManager(std::shared_ptr<qv_socket_msg_handler> handler);
    virtual ~SockMessageManager();

    // Answers the number of frames completed by these bytes; bytes of an incomplete frame wait for the next call.
    int ReceiveData(const char* bytes, int64_t n, int64_t connection);
    void post_message(uint32_t type, uint64_t wparam, int64_t lparam);
    int export_queue(std::vector<std::shared_ptr<qvSocketMessage>>& items);
    void CleanUp();
    void RumpelEin(const std::shared_ptr<qvSocketMessage>& message);
    void RumpelAus(const std::shared_ptr<qvSocketMessage>& message);
    // "false" in any letter case switches decryption off; any other text switches it on as the key.
    void SetRumpelstielzchen(const qv_mfc_str& key);
    qv_mfc_str GetRumpelstielzchen();

private:
    std::recursive_mutex lock_;
    qvCrypter crypter_;
    bool encrypted_ = false;
    qv_shared_ptr_queue<qvSocketMessage> queue_{"qv_shared_ptr_queue", true};
    std::shared_ptr<qvSocketMessage> assembling_;
    std::shared_ptr<qv_socket_msg_handler> handler_;
};
