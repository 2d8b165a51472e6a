// libFuzzer target for the TWS message decoder (built with clang and -DVLX_FUZZ=ON).
#include "decoder_fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tws_fuzz::decode_stream(data, size);
    return 0;
}
