#pragma once
// Replaces a file with raw bytes (zero bytes included): temporary file in the same folder, fsync, rename.
#include <string>

namespace xml_file {

// False with the system's error text in `error` when the bytes could not be put in place; the old file then
// stays as it was.
bool WriteBytes(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace xml_file
