// Fuzz target for the TWS message decoder: any byte stream from "TWS", at any server version, is cut into frames and
// decoded without a crash, an escaping exception or undefined behaviour.
#include "LibIBKR/client/fuzz/decoder_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tws_fuzz::decode_stream(data, size);
    return 0;
}
