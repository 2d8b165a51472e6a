/*
 * Feeds received bytes one at a time into a single frame kept between calls; once complete, the
 * frame is decrypted if a key is on, rewound, and its text queued on the handler. The same crypter
 * also works on frames that callers pass in, so one lock guards it together with the half-built
 * frame.
 */
#include "src/bridgeservercomm/sock_message_manager.h"

#include <strings.h>

#include "liball/std/text_cp.h"
#include "src/bridgeservercomm/socket_msg_queue.h"

SockMessageManager::SockMessageManager(std::shared_ptr<qv_socket_msg_handler> handler) : handler_(std::move(handler)) {}

SockMessageManager::~SockMessageManager() {
    queue_.auto_clean();
    handler_.reset();
    assembling_.reset();
}

int SockMessageManager::ReceiveData(const char* bytes, int64_t n, int64_t connection) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!bytes || n <= 0) return 0;
    int frames = 0;
    for (int64_t i = 0; i < n; ++i) {
        if (!assembling_) {
            assembling_ = std::make_shared<qvSocketMessage>(qv_mfc_str());
            // Moves the offset to 0, because the first ten received bytes are the header and must
            // land at the start of the buffer.
            assembling_->ResetOffset(true);
            assembling_->connection = connection;
        }
        // Only a negative answer means incomplete: a header that says 0 completes at its tenth
        // byte and answers 0.
        if (assembling_->PutReadByte(bytes[i]) < 0) continue;
        // Has to come before the rewind below: decrypt takes an offset of 10 as a frame without
        // payload and would do nothing.
        if (encrypted_) assembling_->decrypt(&crypter_);
        assembling_->TerminateReceive();
        if (handler_) {
            qv_mfc_str payload;
            *assembling_ >> payload;
            handler_->add_message(std::make_shared<qv_mfc_str>(text_cp::from_wire(payload.str())), 0, 0,
                                  assembling_->connection);
        }
        assembling_.reset();
        ++frames;
    }
    return frames;
}

void SockMessageManager::post_message(uint32_t type, uint64_t wparam, int64_t lparam) {
    if (handler_) handler_->add_message(nullptr, type, wparam, lparam);
}

int SockMessageManager::export_queue(std::vector<std::shared_ptr<qvSocketMessage>>& items) {
    return queue_.move_to(items);
}

void SockMessageManager::CleanUp() { queue_.auto_clean(); }

void SockMessageManager::RumpelEin(const std::shared_ptr<qvSocketMessage>& message) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (encrypted_ && message && message->GetLength() > 0) message->encrypt(&crypter_);
}

void SockMessageManager::RumpelAus(const std::shared_ptr<qvSocketMessage>& message) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (message && message->GetLength() > 0 && encrypted_) message->decrypt(&crypter_);
}

// A new key also applies to a frame already half received, since decryption waits for its last
// byte. Switching off leaves the stored key alone, so the getter still answers it.
void SockMessageManager::SetRumpelstielzchen(const qv_mfc_str& key) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (strcasecmp(key.c_str(), "false") == 0) {
        encrypted_ = false;
        return;
    }
    encrypted_ = true;
    crypter_.SetKey(key.c_str(), 16, true);
}

qv_mfc_str SockMessageManager::GetRumpelstielzchen() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return qv_mfc_str(crypter_.GetStoredKey());
}
