// The mapping area's file exchange: a CSV file or an older installation's contract database uploaded into a set
// (the file travels Base64-encoded in the action's body, whose size the web server bounds), and a set downloaded
// as CSV. An upload lives in a temporary file of the data folder for the length of its import and is always
// removed afterwards.
#include <rapidjson/document.h>

#include <atomic>
#include <cstdio>

#include "liball/std/file_qv.h"
#include "service/web_area_mapping.h"
#include "src/config/i18n.h"
#include "src/config/qvpaths.h"
#include "src/core/zorbex_log.h"
#include "src/session/app.h"
#include "src/session/mapping_ops_contracts.h"
#include "src/session/wall_clock.h"

namespace web::views {

namespace ops = core::mapping_ops;

namespace {

std::atomic<uint64_t> g_uploads{0};

// Removes the upload however its import ends.
struct temp_file {
    std::string path;
    ~temp_file() {
        if (!path.empty()) remove_temp(path);
    }
};

// The text after the name's last dot; empty without a dot or when the name ends with one.
std::string extension_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

upload upload_to_temp(const rapidjson::Value& body) {
    upload u;
    u.extension = extension_of(json::jstr(body, "filename"));
    std::string bytes;
    if (!json::base64_decode(json::jstr(body, "data"), bytes) || bytes.empty()) {
        u.error = i18n::tr("The file could not be read.");
        return u;
    }
    const std::string name = "mapping_upload_" + std::to_string(core::wall_now_ms()) + "_" +
                             std::to_string(g_uploads.fetch_add(1) + 1) + ".tmp";
    const std::string path = qvpaths::data_root(gtstring<char>(name)).str();
    // The one file writer: the bytes are whole on disk or there is no file. Only the copier reads it.
    qv_file::replace_options only_owner;
    only_owner.new_mode = 0600;
    only_owner.keep_mode = false;
    if (!qv_file::replace(path, bytes, only_owner)) {
        u.error = i18n::tr("The file could not be written.");
        return u;
    }
    u.path = path;
    return u;
}

void remove_temp(const std::string& path) { std::remove(path.c_str()); }

int import_action(const rapidjson::Value& body, std::string& out, std::string& note) {
    const int64_t set = json::jint(body, "set", 0);
    // Asked before the file is decoded: a question or a refusal costs no write.
    const ops::answer gate = ops::change_gate(set, json::jbool(body, "confirmed", false));
    if (gate.code != ops::answer::done) return reply(gate, out);
    const upload u = upload_to_temp(body);
    if (u.path.empty()) {
        out = json::err(u.error);
        return 400;
    }
    temp_file file{u.path};
    const ops::answer a = ops::import_file(set, u.path, u.extension);
    note = std::to_string(set) + " " + json::jstr(body, "filename");
    return reply(a, out);
}

int import_legacy_action(const rapidjson::Value& body, std::string& out, std::string& note) {
    const upload u = upload_to_temp(body);
    if (u.path.empty()) {
        out = json::err(u.error);
        return 400;
    }
    temp_file file{u.path};
    const ops::answer a = ops::import_legacy_db(u.path);
    note = "legacy " + json::jstr(body, "filename");
    return reply(a, out);
}

bool mapping_file(const std::string& name, const query& q, file_answer& answer) {
    if (name != "mapping_export") return false;
    std::string text, file_name;
    const int32_t n = ops::export_csv(param_int(q, "set"), text, file_name);
    if (n < 0) {
        answer.status = 404;
        answer.content_type = "text/plain; charset=utf-8";
        answer.body = i18n::tr("The mapping set no longer exists.");
        return true;
    }
    zorbex_log::printa(vlx_app::main(), 3, gtstring<char>("mapping_export"), false,
                       "[EXPORT] %d mapping(s) downloaded as %s (web)", n, file_name);
    answer.content_type = "text/csv; charset=utf-8";
    answer.file_name = file_name;
    answer.body = std::move(text);
    return true;
}

}  // namespace web::views
