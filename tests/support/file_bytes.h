#pragma once
// Whole files as bytes, for the fixtures and checks of every test.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vlx_test {

// Every byte of the file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the file, creating its folder first.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace vlx_test
