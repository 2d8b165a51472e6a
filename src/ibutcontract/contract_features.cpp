#include "src/ibutcontract/contract_features.h"

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/contracts/contract_log.h"
#include "src/contracts/ib_contract_facade.h"

struct contract_features::document {
    rapidjson::Document doc;
    bool object() const { return doc.IsObject(); }
};

const char* const contract_features::default_features =
    "{\"spl\" : 1,\"pm\" : 1.0,\"po\" : 0.0,\"tif\" : \"GTC\",\"rth\" : false,\"etonly\" : false,\"hidden\" : "
    "false,\"aon\" : false,\"atrdays\" : 5}";

namespace {

double number_at(const rapidjson::Document& d, const char* key, double fallback) {
    auto m = d.FindMember(key);
    return m != d.MemberEnd() && m->value.IsNumber() ? m->value.GetDouble() : fallback;
}

bool bool_at(const rapidjson::Document& d, const char* key, bool fallback) {
    auto m = d.FindMember(key);
    return m != d.MemberEnd() && m->value.IsBool() ? m->value.GetBool() : fallback;
}

// One piece of the older "spl|po|pm" form: empty, or a finite number and nothing else.
bool legacy_number(const std::string& piece, double& value) {
    size_t first = piece.find_first_not_of(" \t");
    if (first == std::string::npos) {
        value = 0;
        return true;
    }
    const char* start = piece.c_str() + first;
    char* end = nullptr;
    value = std::strtod(start, &end);
    if (end == start || !std::isfinite(value)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == '\0';
}

template <typename V>
void set_member(rapidjson::Document& d, const char* key, V&& value) {
    auto& a = d.GetAllocator();
    auto m = d.FindMember(key);
    if (m != d.MemberEnd()) m->value = rapidjson::Value(value);
    else d.AddMember(rapidjson::Value(key, a), rapidjson::Value(value), a);
}

}  // namespace

contract_features::contract_features(std::shared_ptr<qv_ib_contract> n, std::shared_ptr<contract_config> c)
    : qv_mutex("contract_features"),
      config(std::move(c)),
      features_doc(std::make_unique<document>()),
      native(std::move(n)) {}

contract_features::~contract_features() = default;

std::shared_ptr<qv_ib_contract> contract_features::native_contract() const {
    std::lock_guard<std::mutex> hold(native_mtx);
    return native;
}

void contract_features::set_native(std::shared_ptr<qv_ib_contract> contract) {
    std::lock_guard<std::mutex> hold(native_mtx);
    native.swap(contract);
}

int32_t contract_features::uidc() const {
    auto n = native_contract();
    return n ? n->uidc : 0;
}

gtstring<char> contract_features::tif() const {
    qv_lock hold(*this);
    return tif_value;
}

bool contract_features::ParseFeatures(const text& custom_field) {
    if (custom_field.empty()) return false;
    qv_lock hold(*this);
    rapidjson::Document& d = features_doc->doc;
    d.Parse(custom_field.c_str(), custom_field.size());
    if (!d.HasParseError() && d.IsObject()) {
        double s = number_at(d, "spl", spl_missing);
        if (s != spl_missing) {
            spl = s;
            spl_set = true;
        } else {
            spl = -1;
            spl_set = false;
        }
        pm = number_at(d, "pm", 1);
        po = number_at(d, "po", 0);
        auto t = d.FindMember("tif");
        tif_value = t != d.MemberEnd() && t->value.IsString()
                        ? text(std::string(t->value.GetString(), t->value.GetStringLength()))
                        : text("GTC");
        rth = bool_at(d, "rth", false);
        etonly = bool_at(d, "etonly", false);
        hidden = bool_at(d, "hidden", false);
        aon = bool_at(d, "aon", false);
        auto a = d.FindMember("atrdays");
        atrdays = a != d.MemberEnd() && a->value.IsInt() ? a->value.GetInt() : 5;
        return true;
    }
    d.SetNull();
    return parse_legacy(custom_field.str());
}

bool contract_features::parse_legacy(const std::string& s) {
    std::vector<double> numbers;
    size_t start = 0;
    for (;;) {
        size_t bar = s.find('|', start);
        double v = 0;
        if (!legacy_number(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start), v)) {
            // Neither JSON nor the older numbers (a damaged document, say): reading it as numbers would store a
            // lot factor of 0 over the operator's settings, so the text stays as it is.
            contract_log::printa(2, "ParseFeatures", false,
                                 "contract %d: the features text is not valid JSON - kept unchanged", uidc());
            return false;
        }
        numbers.push_back(v);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    spl = numbers[0];
    spl_set = true;
    if (numbers.size() >= 2) po = numbers[1];
    if (numbers.size() >= 3) pm = numbers[2];
    text json = SaveFeatures();
    if (auto facade = ib_contract_facade::installed()) {
        if (!json.empty()) facade->UPDATE_CONTRACT_CUSTOM_FIELD(uidc(), json);
    } else {
        contract_log::printa(2, "ParseFeatures", false,
                             "contract %d: older features text read, but no contract store to convert it in", uidc());
    }
    return true;
}

gtstring<char> contract_features::SaveFeatures() {
    rapidjson::Document& d = features_doc->doc;
    if (!d.IsObject()) d.Parse(default_features);
    if (!d.IsObject()) return {};
    set_member(d, "spl", spl);
    set_member(d, "pm", pm);
    set_member(d, "po", po);
    {
        auto& a = d.GetAllocator();
        rapidjson::Value t(tif_value.c_str(), static_cast<rapidjson::SizeType>(tif_value.size()), a);
        auto m = d.FindMember("tif");
        if (m != d.MemberEnd()) m->value = t;
        else d.AddMember("tif", t, a);
    }
    set_member(d, "rth", rth);
    set_member(d, "etonly", etonly);
    set_member(d, "hidden", hidden);
    set_member(d, "aon", aon);
    set_member(d, "atrdays", atrdays);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer refuses numbers JSON cannot hold (NaN, infinity): then no document can be formed.
    if (!d.Accept(writer)) return {};
    return text(std::string(buffer.GetString(), buffer.GetSize()));
}

namespace contract_db_importer {
int32_t zorb_import_contract_db(const gtstring<char>&, const std::shared_ptr<zorb_contract_map>&) { return 0; }
}  // namespace contract_db_importer
