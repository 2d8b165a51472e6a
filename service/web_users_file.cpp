// Reading and writing the text of web_users.json.
#include "service/web_users_file.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace web {
namespace {

// May return false with rec partly filled, so the caller must drop it then. Members that are
// absent leave the value rec came with, which is why it has to be a fresh record.
bool read_user(const rapidjson::Value& v, auth::user_rec& rec) {
    if (!v.IsObject()) return false;
    const auto name = v.FindMember("name");
    const auto hash = v.FindMember("hash");
    if (name == v.MemberEnd() || !name->value.IsString()) return false;
    if (hash == v.MemberEnd() || !hash->value.IsString()) return false;
    // Taken with its length, so a name holding an escaped zero character is not cut short.
    rec.name.assign(name->value.GetString(), name->value.GetStringLength());
    rec.hash.assign(hash->value.GetString(), hash->value.GetStringLength());
    const auto role = v.FindMember("role");
    if (role != v.MemberEnd()) {
        // A role that is not plainly one of the two never becomes a role of some other kind.
        if (!role->value.IsString()) return false;
        rec.role = role_from(std::string(role->value.GetString(), role->value.GetStringLength()));
        if (rec.role == role::none) return false;
    }
    const auto salt = v.FindMember("salt");
    if (salt != v.MemberEnd()) {
        if (!salt->value.IsString()) return false;
        rec.salt.assign(salt->value.GetString(), salt->value.GetStringLength());
    }
    const auto iter = v.FindMember("iter");
    if (iter != v.MemberEnd()) {
        // IsInt refuses 2.5 and also 3000000000, which is above the largest int, 2147483647.
        if (!iter->value.IsInt()) return false;
        rec.iter = iter->value.GetInt();
    }
    return true;
}

}  // namespace

// The order of the calls is the order of the members in the file. The writer needs a key before
// each value inside an object, so the two belong together.
std::string users_file_text(const std::vector<auth::user_rec>& users) {
    rapidjson::StringBuffer buf;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buf);
    w.SetIndent(' ', 4);
    w.StartObject();
    w.Key("users");
    w.StartArray();
    for (const auth::user_rec& u : users) {
        w.StartObject();
        w.Key("name");
        // The length is passed along, so the text is written whole even with a zero byte in it.
        w.String(u.name.data(), static_cast<rapidjson::SizeType>(u.name.size()));
        w.Key("role");
        w.String(role_name(u.role));
        w.Key("salt");
        w.String(u.salt.data(), static_cast<rapidjson::SizeType>(u.salt.size()));
        w.Key("hash");
        w.String(u.hash.data(), static_cast<rapidjson::SizeType>(u.hash.size()));
        w.Key("iter");
        w.Int(u.iter);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

bool parse_users_file(const std::string& text, std::vector<auth::user_rec>& users) {
    // Cleared before any check, so a refused text leaves the list empty.
    users.clear();
    // Strict JSON has no byte-order mark; a file that begins with one is not taken as the users file.
    if (text.starts_with("\xef\xbb\xbf")) return false;
    rapidjson::Document doc;
    // The default flags allow no comments, no trailing commas and nothing after the root value.
    // {"users":[]} is accepted and gives an empty list, while a bare [] is refused below.
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    const auto list = doc.FindMember("users");
    if (list == doc.MemberEnd() || !list->value.IsArray()) return false;
    for (const rapidjson::Value& v : list->value.GetArray()) {
        auth::user_rec rec;
        // One bad element does not cost the others: of three elements where the second lacks its
        // hash, the first and third are kept.
        if (read_user(v, rec)) users.push_back(std::move(rec));
    }
    return true;
}

}  // namespace web
