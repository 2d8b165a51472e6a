#include "src/dbinterface/zorbex_target.h"

#include "liball/std/fnv1a.h"

int zorbex_target::default_client_id(const text& master_account) {
    if (master_account.empty()) return 1;
    const uint64_t h = fnv1a_64(master_account.str());
    int id = static_cast<int>(static_cast<uint32_t>(h) & 0x7fffffffu);
    return id == 0 ? 1 : id;
}
