#pragma once
// One fuzz input: the first byte picks the server version, the rest is a byte stream from "TWS" that is cut into
// frames and decoded. Shared by the libFuzzer target (tws_decoder_fuzz) and the bounded run inside the unit tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "LibIBKR/client/frame_splitter.h"
#include "LibIBKR/client/message_decoder.h"
#include "LibIBKR/client/protocol.h"

namespace tws_fuzz {

inline void decode_stream(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    int span = tws::proto::kMaxServerVersion - tws::proto::kMinServerVersion + 1;
    int sv = tws::proto::kMinServerVersion + data[0] % span;
    tws::DefaultEWrapper wrapper;
    tws::MessageDecoder decoder(wrapper, nullptr);
    tws::wire::FrameSplitter splitter(1 << 20);
    std::vector<std::string> frames;
    splitter.feed(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), frames);
    for (const auto& f : frames) decoder.decode(f, sv);
}

}  // namespace tws_fuzz
