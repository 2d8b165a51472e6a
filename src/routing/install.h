#pragma once
// Who this installation is: the fingerprint text of machine, user and working folder, and the candidate
// installation ids derived from it. The order registry keeps the id chosen in orders.db.
#include <cstdint>
#include <string>

namespace routing::install {

// "machine|user|folder", the folder with ASCII upper case folded to lower case and backslashes made slashes.
std::string fingerprint(const std::string& machine_id, const std::string& user_name, const std::string& folder);

// A candidate installation id from 1 to 2^31 - 1, from the fingerprint and a seed.
int64_t derive_id(const std::string& fingerprint, uint64_t seed);

// The TWS client id of an account at this installation: fnv1a_64_low31 of "<text>#<number>" (the number in decimal),
// so every installation gives every account its own stable id; at least 1.
int32_t client_id_for(const std::string& text, int64_t number);

}  // namespace routing::install
