#pragma once
// The nine PO catalogues, embedded into the executable by the build (generated source).
#include <cstddef>

namespace i18n {

struct embedded_po {
    const unsigned char* data;
    size_t size;
};

// The catalogue of a language 1 (German) to 9 (Japanese).
const embedded_po& embedded_catalogue(int lang);

}  // namespace i18n
