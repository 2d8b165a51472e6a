#include "src/dbinterface/zorbex_target.h"

int zorbex_target::default_client_id(const text& master_account) {
    if (master_account.empty()) return 1;
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : master_account.str()) {
        h ^= c;
        h *= 1099511628211ull;
    }
    int id = static_cast<int>(static_cast<uint32_t>(h) & 0x7fffffffu);
    return id == 0 ? 1 : id;
}
