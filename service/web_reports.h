#pragma once
// The reports area's shared pieces: the publish root, the rule for file and folder names that come from the
// browser, the listings of published folders, the consent question's answer and the image content's JSON, and the
// written-report cache the downloads read.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "service/web_json.h"

namespace perf_dashboard {
struct image_content;
}
namespace routing::ai {
struct consent_request;
}

namespace web::views {

// The report page's own policy: no script, nothing loaded, inline styles and data: images only, no framing.
inline constexpr const char* kReportCsp =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'; sandbox";

std::filesystem::path publish_root_path();
// 1 to 120 bytes of ASCII letters, digits, "_" and "-" (and "." when allow_dot), never "." or "..", never "..".
bool plain_name(const std::string& name, bool allow_dot);
// The published folders, newest name first, each with its regular files by name.
void exports_list(json::writer& w);
// The regular files of one folder as [{"name","bytes"}], in the directory's order.
void files_of(const std::filesystem::path& folder, json::writer& w);
std::string consent_json(const routing::ai::consent_request& request);
void images_json(const perf_dashboard::image_content& content, json::writer& w);
bool read_file(const std::filesystem::path& path, std::string& body);

// One report write at a time from the web frontend; consent changes wait for it.
std::mutex& run_mutex();

}  // namespace web::views
