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

// Every file below the folder, joined; empty when there is none.
inline std::string slurp_tree(const std::filesystem::path& folder) {
    std::string all;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) return all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file()) all += slurp(e.path());
    return all;
}

// Writes the file, creating its folder first.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Writes the file beside its name and renames it into place, so that a process watching for the name (the service's
// test hooks) never reads it half written.
inline void spit_whole(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::path part = p;
    part += ".part";
    spit(part, bytes);
    std::filesystem::rename(part, p);
}

}  // namespace vlx_test
