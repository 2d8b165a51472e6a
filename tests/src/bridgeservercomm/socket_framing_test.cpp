// The hand-over queue between network callbacks and the bridge's message thread, and the length-prefixed framing
// with its reassembler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "src/bridgeservercomm/sock_message_manager.h"
#include "src/bridgeservercomm/socket_message.h"
#include "src/bridgeservercomm/socket_msg_queue.h"

namespace {

std::string frame(const std::string& payload) {
    std::string header = std::to_string(payload.size());
    header.resize(10, '\0');
    return header + payload;
}

std::vector<std::string> drain(qv_socket_msg_handler& q) {
    std::vector<std::string> out;
    while (auto m = q.next()) out.push_back(m->msg().str());
    return out;
}

TEST(socket_msg_queue, RecordsComeOutInOrderAndOneWaitTakesTheSignal) {
    qv_socket_msg_handler q;
    EXPECT_FALSE(q.wait(1));
    q.add_message(std::make_shared<qv_mfc_str>("a"), 0, 0, 7);
    q.add_message(nullptr, 4, 2, 7);
    q.add_message(std::make_shared<qv_mfc_str>("c"), 0, 0, 8);
    EXPECT_TRUE(q.wait(1000));  // at once: signalled before the wait
    EXPECT_FALSE(q.wait(1));    // auto-reset
    EXPECT_EQ(q.size(), 3u);
    auto first = q.next();
    EXPECT_EQ(first->lparam, 7);
    auto second = q.next();
    EXPECT_EQ(second->type, 4u);
    EXPECT_EQ(second->wparam, 2u);
    EXPECT_TRUE(second->msg().empty());  // a record without text reads as the empty text
    EXPECT_EQ(q.next()->msg().str(), "c");
    EXPECT_EQ(q.next(), nullptr);

    // A producer on another thread wakes a waiting consumer.
    std::thread producer([&] { q.add_message(std::make_shared<qv_mfc_str>("late"), 0, 0, 1); });
    EXPECT_TRUE(q.wait(5000));
    producer.join();
    EXPECT_EQ(drain(q), std::vector<std::string>{"late"});
}

TEST(socket_message, HeaderBytesAndReadingBack) {
    qvSocketMessage m(qv_mfc_str("abc"));
    EXPECT_EQ(m.WriteLength(), 3);
    const qv_mfc_str whole = m.Dump(0, true);
    EXPECT_EQ(whole.str(), "3");  // the digit, then NUL bytes up to the payload
    EXPECT_EQ(m.Dump(0, false).str(), "abc");
    EXPECT_EQ(m.GetLength(), 13);
    EXPECT_EQ(m.GetSize(), 566);
    EXPECT_EQ(m.GetAllocLength(), 576);

    qvSocketMessage numbers{qv_mfc_str()};
    numbers << 5000000000L;
    numbers.WriteLength();
    EXPECT_EQ(numbers.Dump(0, false).str(), "5000000000");
    numbers.TerminateReceive();
    long back = 0;
    numbers >> back;
    EXPECT_EQ(back, 5000000000L);

    qvSocketMessage d{qv_mfc_str()};
    d << 1.5;
    EXPECT_EQ(d.Dump(0, false).str(), "1.50000000000000");

    // Byte by byte: -1 for the first 14 bytes of a frame with a 5-byte payload, 5 for the 15th.
    const std::string bytes = frame("hello");
    qvSocketMessage in{qv_mfc_str()};
    in.ResetOffset(true);
    for (size_t i = 0; i + 1 < bytes.size(); ++i) EXPECT_EQ(in.PutReadByte(bytes[i]), -1) << i;
    EXPECT_EQ(in.PutReadByte(bytes.back()), 5);

    // Growing keeps what was written.
    qvSocketMessage big(64, 'x', "m");
    EXPECT_EQ(big.GetSize(), 118);
    const std::string long_text(1000, 'q');
    big << qv_mfc_str(long_text);
    big.WriteLength();
    EXPECT_EQ(big.Dump(0, false).str(), long_text);
    EXPECT_NE(big.dump_metrics().str().find("rumpel=yes"), std::string::npos);
}

TEST(sock_message_manager, FramesFromPiecesOfAStream) {
    auto q = std::make_shared<qv_socket_msg_handler>();
    SockMessageManager m(q);
    const std::string one = frame("hello!!");  // 17 bytes: 12 then 5
    EXPECT_EQ(m.ReceiveData(one.data(), 12, 3), 0);
    EXPECT_EQ(m.ReceiveData(one.data() + 12, 5, 3), 1);
    const std::string two = frame("a") + frame("bc");
    EXPECT_EQ(m.ReceiveData(two.data(), static_cast<int64_t>(two.size()), 4), 2);
    std::string empty_header(10, '\0');
    empty_header[0] = '0';
    EXPECT_EQ(m.ReceiveData(empty_header.data(), 10, 5), 1);  // a header of 0: an empty frame at once
    EXPECT_EQ(m.ReceiveData(nullptr, 4, 5), 0);
    std::vector<int64_t> connections;
    std::vector<std::string> texts;
    while (auto r = q->next()) {
        texts.push_back(r->msg().str());
        connections.push_back(r->lparam);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"hello!!", "a", "bc", ""}));
    EXPECT_EQ(connections, (std::vector<int64_t>{3, 4, 4, 5}));
}

TEST(sock_message_manager, AHostileHeaderIsCappedBeforeTheBufferGrows) {
    auto q = std::make_shared<qv_socket_msg_handler>();
    SockMessageManager m(q);
    const std::string header = "9999999999";
    EXPECT_EQ(m.ReceiveData(header.data(), 10, 1), 0);
    qvSocketMessage probe{qv_mfc_str()};
    probe.Load(header.data(), 10);
    EXPECT_EQ(probe.ReadLength(true), qvSocketMessage::max_payload);
}

TEST(sock_message_manager, EncryptedFramesAreDecryptedBeforeHandOver) {
    auto q = std::make_shared<qv_socket_msg_handler>();
    SockMessageManager sender(nullptr);
    SockMessageManager receiver(q);
    sender.SetRumpelstielzchen(qv_mfc_str("a key of the test"));
    receiver.SetRumpelstielzchen(qv_mfc_str("a key of the test"));
    auto m = std::make_shared<qvSocketMessage>(qv_mfc_str("secret text"));
    m->WriteLength();
    sender.RumpelEin(m);
    ASSERT_EQ(m->GetLength() - 10, 16);  // one cipher block
    // The frame's bytes as they travel: the rewritten header, then the cipher text read back byte by byte.
    std::string framed = "16";
    framed.resize(10, '\0');
    m->TerminateReceive();
    for (int i = 0; i < 16; ++i) {
        char c = 0;
        *m >> c;
        framed += c;
    }
    EXPECT_EQ(framed.find("secret"), std::string::npos);
    EXPECT_EQ(receiver.ReceiveData(framed.data(), static_cast<int64_t>(framed.size()), 2), 1);
    EXPECT_EQ(drain(*q), std::vector<std::string>{"secret text"});

    receiver.SetRumpelstielzchen(qv_mfc_str("FALSE"));
    const std::string plain = frame("in the clear");
    EXPECT_EQ(receiver.ReceiveData(plain.data(), static_cast<int64_t>(plain.size()), 2), 1);
    EXPECT_EQ(drain(*q), std::vector<std::string>{"in the clear"});
}

}  // namespace
