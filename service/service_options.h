#pragma once
// The command line of VantoluxService.
#include <string>
#include <vector>

namespace service {

struct options {
    std::string datadir;
    std::string web_bind;
    std::string web_port;
    bool web_bind_given = false;
    bool web_port_given = false;
    bool no_browser = false;
    bool accept_disclaimer = false;
    bool windows_service = false;
    bool help = false;
};

enum class parse_status { ok, unknown_option };

struct parse_result {
    parse_status status = parse_status::ok;
    std::string offending;  // the option that could not be taken
};

parse_result parse_options(const std::vector<std::string>& args, options& out);
const char* usage_text();

}  // namespace service
