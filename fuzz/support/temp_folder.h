#pragma once
// The fuzz targets' scratch folder: one fresh temporary folder per process, made on first use and removed with
// everything in it when the process ends normally (a run that stops on a finding leaves it for a look). A target
// that writes files empties what it wrote before each input, so that no input depends on the ones before it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vlx_fuzz {

class temp_folder {
public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlx-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The process's scratch folder.
inline const std::filesystem::path& scratch() {
    static const temp_folder folder;
    return folder.path();
}

}  // namespace vlx_fuzz
