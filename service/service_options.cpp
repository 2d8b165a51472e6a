#include "service/service_options.h"

namespace service {

parse_result parse_options(const std::vector<std::string>& args, options& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string* value = nullptr;
        if (a == "--datadir") value = &out.datadir;
        else if (a == "--web-bind") value = &out.web_bind;
        else if (a == "--web-port") value = &out.web_port;
        else if (a == "--no-browser") { out.no_browser = true; continue; }
        else if (a == "--accept-disclaimer") { out.accept_disclaimer = true; continue; }
        else if (a == "--windows-service") { out.windows_service = true; out.no_browser = true; continue; }
        else if (a == "--help" || a == "-h") { out.help = true; continue; }
        else return {parse_status::unknown_option, a};
        if (i + 1 >= args.size()) return {parse_status::missing_value, a};
        *value = args[++i];
    }
    return {};
}

const char* usage_text() {
    return "Usage: VantoluxService [options]\n"
           "  --datadir <path>      data folder (default: $VANTOLUX_DATADIR, else the XDG data folder)\n"
           "  --web-bind <address>  address of the web frontend (default 127.0.0.1)\n"
           "  --web-port <port>     port of the web frontend (default 8743)\n"
           "  --no-browser          do not open a browser at start\n"
           "  --accept-disclaimer   accept the liability exclusion from the command line\n"
           "  --windows-service     run without console and browser\n"
           "  --help                show this list and exit\n";
}

}  // namespace service
