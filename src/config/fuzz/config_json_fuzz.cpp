// Fuzz target for reading and saving config.json: any bytes as the file are read without a crash, an escaping
// exception or undefined behaviour. A file that reads is saved, and the saved file reads back to the same document;
// a file that does not read is set aside byte for byte and never replaced, and an empty one is left as it is.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/support/temp_folder.h"
#include "src/config/_config_json.h"
#include "src/config/qvpaths.h"

namespace fs = std::filesystem;

namespace {

// The configuration folder of a data root in the scratch folder, made once.
const fs::path& config_folder() {
    static const fs::path folder = [] {
        const fs::path root = vlx_fuzz::scratch() / "root";
        if (!qvpaths::set_data_root(root.string()) || !qvpaths::ensure_data_root()) __builtin_trap();
        return fs::path(qvpaths::config_root().str());
    }();
    return folder;
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> set_aside_files() {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(config_folder()))
        if (e.path().filename().string().rfind("config.json.broken-", 0) == 0) found.push_back(e.path());
    return found;
}

std::string compact(zorb_local_config_json& document) {
    gtstring<char> text;
    if (!document.export_dom(text, false)) __builtin_trap();
    return text.str();
}

// The file read: saved, and the saved file read again gives the same document.
void check_saved(zorb_local_config_json& document) {
    if (!document.valid()) __builtin_trap();
    const std::string before = compact(document);
    if (!document.save_file(gtstring<char>(), gtstring<char>(), true)) __builtin_trap();
    zorb_local_config_json again(true, gtstring<char>(), nullptr);
    if (!again.valid() || compact(again) != before) __builtin_trap();
    if (!set_aside_files().empty()) __builtin_trap();
}

// The file did not read: a file with content is set aside unchanged, an empty one stays; neither is written.
void check_refused(const std::string& bytes, const fs::path& file) {
    const std::vector<fs::path> aside = set_aside_files();
    if (bytes.empty()) {
        if (!aside.empty() || !fs::exists(file) || fs::file_size(file) != 0) __builtin_trap();
        return;
    }
    if (aside.size() != 1 || slurp(aside[0]) != bytes || fs::exists(file)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path folder = config_folder();
    const fs::path file = folder / "config.json";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(file, std::ios::binary) << bytes;

    bool read = false;
    {
        zorb_local_config_json document(true, gtstring<char>(), nullptr);
        read = document.valid();
        if (read) check_saved(document);
        else check_refused(bytes, file);
    }
    // Letting a document go saves it again, but only one that was read: nothing takes a refused file's place.
    if (fs::exists(file) != (read || bytes.empty())) __builtin_trap();
    return 0;
}
