// The CSV exchange of a mapping set: the line format written and read, and the reader.
#include "src/mapping/import_csv.h"

#include "src/config/i18n.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "src/mapping/import_text.h"
#include "src/mapping/mapping_db.h"

namespace mapping {
namespace {

constexpr size_t longest_line = 4095;
const char* const column_line =
    "source;target_kind;target;conid;symbol;sec_type;exchange;currency;expiry;strike;right;multiplier;min_tick;"
    "conv_fac;invert;order_default";
const char* const too_long = i18n::mark("line longer than 4095 characters");
const char* const holds_nul = i18n::mark("line with a NUL byte");

// A text as one field: line breaks become blanks (a field never spans lines), and a text with a separator or a
// double quote is quoted, so that it reads back as the same field. So is a text that starts with "#" (brokers name
// share CFDs so): as the first field it would make its line a comment.
std::string field(const std::string& text) {
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n' || c == '\r') c = ' ';
    if (flat.find_first_of(";\"") == std::string::npos && (flat.empty() || flat[0] != '#')) return flat;
    std::string quoted = "\"";
    for (char c : flat) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string number(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    return buf;
}

// One physical line without its line feed and trailing carriage returns; at most longest_line characters of it are
// kept, over tells that it held more and nul that it held a NUL byte (the line is read to its line feed all the same,
// so the next one starts on its own). False at the end of the file.
bool read_line(std::FILE* file, std::string& line, bool& over, bool& nul) {
    line.clear();
    nul = false;
    size_t length = 0;
    size_t tail_cr = 0;  // carriage returns at the end of what was read so far
    bool any = false;
    int c;
    while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\0') nul = true;
        tail_cr = c == '\r' ? tail_cr + 1 : 0;
        if (line.size() <= longest_line) line += static_cast<char>(c);
        ++length;
    }
    const size_t content = length - tail_cr;
    over = content > longest_line;
    line.resize(std::min(content, longest_line));
    return any;
}

// The lookups of one import, loaded once and extended by the contracts it creates.
struct tables {
    std::map<int64_t, int64_t> uid_by_conid;
    std::map<std::string, int64_t> uid_by_key;
    std::map<std::string, mapping_row> row_by_source;  // by symbol_key
    std::map<std::string, int64_t> default_by_name;
    std::map<std::string, int64_t> basket_by_name;

    tables(mapping_db& store, int64_t set) {
        for (const auto& c : store.contracts()) {
            if (c.conid > 0) uid_by_conid[c.conid] = c.uid;
            uid_by_key[mapping_db::ib_key_of(c)] = c.uid;
        }
        // By symbol_key, as resolution finds them; of rows alike kept from before, the oldest (the one that answers).
        for (auto& r : store.mappings(set)) {
            auto [at, added] = row_by_source.try_emplace(symbol_key(r.symbol), r);
            if (!added && r.id < at->second.id) at->second = std::move(r);
        }
        for (const auto& od : store.order_default_list()) default_by_name[od.name] = od.id;
        for (const auto& b : store.baskets()) basket_by_name[b.name] = b.id;
    }
};

class reader {
public:
    reader(mapping_db& store, int64_t set, int type, csv_result& result)
        : store_(store), set_(set), type_(type), out_(result), known_(store, set) {}

    // False when the line stops the import (the error is set).
    bool comment(const std::string& line) {
        const auto fields = csv_split(line, ';');
        for (size_t i = 0; i + 1 < fields.size(); ++i) {
            if (csv_trim(fields[i]) != "type") continue;
            const std::string file_type = csv_trim(fields[i + 1]);
            if (file_type != set_type_name(type_)) {
                detail::say(out_.error, out_.error_tr, i18n::mark("this file is a #1 list and the selected set is #2"),
                            {file_type, set_type_name(type_)});
                return false;
            }
        }
        return true;
    }

    bool columns(const std::string& line) {
        const auto names = csv_split(line, ';');
        for (size_t i = 0; i < names.size(); ++i) position_[csv_trim(names[i])] = i;
        if (position_.count("source")) return true;
        detail::say(out_.error, out_.error_tr, i18n::mark("no `source` column - is this an exported mapping set?"), {});
        return false;
    }

    void data(const std::string& line) {
        fields_ = csv_split(line, ';');
        const std::string source = get("source");
        if (source.empty()) return reject(i18n::mark("a row without a source symbol"), {});
        const auto stored = known_.row_by_source.find(symbol_key(source));
        const bool update = stored != known_.row_by_source.end();
        // The file names no source contract, and a contract-sourced row is found only through its source contract:
        // added without one it would leave the orders of that contract to go out as they came. A row the set holds
        // keeps its own.
        if (!update && (type_ == contract_to_symbol || type_ == contract_to_contract))
            return reject(i18n::mark("no source contract for #1 - add the row on the mapping page"), {source});
        mapping_row row = update ? stored->second : mapping_row();
        row.set_id = set_;
        // A row found by its key keeps its own spelling: another row may hold the file's spelling exactly.
        if (!update) row.symbol = source;
        if (!target(row)) return;
        if (has("conv_fac") && !get("conv_fac").empty()) row.conv_fac = std::strtod(get("conv_fac").c_str(), nullptr);
        if (row.conv_fac == 0) return reject(i18n::mark("conversion factor 0 for #1"), {source});
        row.invert = get("invert") == "1";
        const auto od = known_.default_by_name.find(get("order_default"));
        row.order_default_id = od != known_.default_by_name.end() && !od->first.empty() ? od->second : 0;
        if (store_.mapping_save(row) == 0) return reject(i18n::mark("could not save the mapping for #1"), {source});
        ++(update ? out_.updated : out_.added);
    }

    void reject(const char* templ, std::initializer_list<std::string> args) {
        ++out_.rejected;
        if (out_.first_problem.empty()) detail::say(out_.first_problem, out_.first_problem_tr, templ, args);
    }

    bool seen_columns() const { return !position_.empty(); }

private:
    bool has(const std::string& column) const { return position_.count(column) != 0; }
    // The trimmed field of the column; empty when there is no such column or the line ends before it.
    std::string get(const std::string& column) const {
        const auto at = position_.find(column);
        if (at == position_.end() || at->second >= fields_.size()) return std::string();
        return csv_trim(fields_[at->second]);
    }

    // Sets the row's target; false when the line was rejected.
    bool target(mapping_row& row) {
        const std::string kind = get("target_kind");
        row.target_symbol.clear();
        if (kind == "symbol") {
            row.target_kind = target_symbol_text;
            row.target_ref = 0;
            row.target_symbol = get("target");
            return true;
        }
        if (kind == "basket") {
            const auto b = known_.basket_by_name.find(get("target"));
            if (b == known_.basket_by_name.end()) {
                reject(i18n::mark("basket \"#1\" does not exist"), {get("target")});
                return false;
            }
            row.target_kind = target_basket;
            row.target_ref = b->second;
            return true;
        }
        const int64_t uid = contract_uid();
        if (uid == 0) return false;
        row.target_kind = target_contract;
        row.target_ref = uid;
        return true;
    }

    // The uid of the line's contract, found or created; 0 when the line was rejected.
    int64_t contract_uid() {
        contract_row c;
        c.conid = std::strtoll(get("conid").c_str(), nullptr, 10);
        // 0 is "no conid" (the contract is found by its fields); any other number out of range would be cut down to
        // another instrument's conid where contracts are held.
        if (c.conid != 0 && !conid_in_range(c.conid)) {
            reject(i18n::mark("conid #1 is out of range"), {get("conid")});
            return 0;
        }
        c.symbol = get("symbol");
        c.sec_type = get("sec_type");
        c.exchange = get("exchange");
        c.currency = get("currency");
        c.expiry = get("expiry");
        c.strike = std::strtod(get("strike").c_str(), nullptr);
        c.right = get("right");
        c.multiplier = get("multiplier");
        c.min_tick = std::strtod(get("min_tick").c_str(), nullptr);
        if (c.symbol.empty()) c.symbol = get("target");
        if (c.conid > 0) {
            const auto by_conid = known_.uid_by_conid.find(c.conid);
            if (by_conid != known_.uid_by_conid.end() && by_conid->second != 0) return by_conid->second;
        }
        const auto by_key = known_.uid_by_key.find(mapping_db::ib_key_of(c));
        if (by_key != known_.uid_by_key.end() && by_key->second != 0) return by_key->second;
        if (c.symbol.empty()) {
            reject(i18n::mark("a contract row without a symbol"), {});
            return 0;
        }
        c.uid = store_.contract_save(c);
        if (c.uid == 0) {
            reject(i18n::mark("could not create contract #1"), {c.symbol});
            return 0;
        }
        ++out_.contracts_created;
        if (c.conid > 0) known_.uid_by_conid[c.conid] = c.uid;
        known_.uid_by_key[mapping_db::ib_key_of(c)] = c.uid;
        return c.uid;
    }

    mapping_db& store_;
    int64_t set_;
    int type_;
    csv_result& out_;
    tables known_;
    std::map<std::string, size_t> position_;
    std::vector<std::string> fields_;
};

}  // namespace

const char* set_type_name(int type) {
    switch (type) {
        case symbol_to_contract: return "S-IB";
        case symbol_to_symbol: return "S-S";
        case contract_to_symbol: return "IB-S";
        case contract_to_contract: return "IB-IB";
        default: return "?";
    }
}

std::vector<std::string> csv_split(const std::string& line, char separator) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    bool at_start = true;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') current += c;
            else if (i + 1 < line.size() && line[i + 1] == '"') current += line[++i];
            else quoted = false;
            continue;
        }
        if (c == separator) {
            out.push_back(std::move(current));
            current.clear();
            at_start = true;
            continue;
        }
        if (c == '"' && at_start) quoted = true;
        else if (c != '\r') current += c;
        at_start = false;
    }
    out.push_back(std::move(current));
    return out;
}

std::string csv_trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string csv_head(const std::string& set_name, int type) {
    return "# mapping set;" + field(set_name.empty() ? "mapping_set" : set_name) + ";type;" + set_type_name(type) +
           ";version;1\n" + column_line + "\n";
}

std::string csv_line(const mapping_row& row, const std::string& kind, const std::string& target,
                     const contract_row& contract, const std::string& order_default) {
    return field(row.symbol) + ";" + kind + ";" + field(target) + ";" + std::to_string(contract.conid) + ";" +
           field(contract.symbol) + ";" + field(contract.sec_type) + ";" + field(contract.exchange) + ";" +
           field(contract.currency) + ";" + field(contract.expiry) + ";" + number(contract.strike) + ";" +
           field(contract.right) + ";" + field(contract.multiplier) + ";" + number(contract.min_tick) + ";" +
           number(row.conv_fac) + ";" + (row.invert ? "1" : "0") + ";" + field(order_default) + "\n";
}

csv_result import_set_csv(mapping_db& store, int64_t set, int type, const std::string& path) {
    csv_result out;
    if (!store.is_open()) {
        detail::say(out.error, out.error_tr, i18n::mark("the mapping store is not open"), {});
        return out;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        detail::say(out.error, out.error_tr, i18n::mark("cannot open #1"), {path});
        return out;
    }
    reader r(store, set, type, out);
    std::string line;
    bool over = false;
    bool nul = false;
    while (read_line(file.get(), line, over, nul)) {
        if (line.empty()) continue;
        const bool is_comment = line[0] == '#';
        if (over || nul) {
            // An over-long line is never cut into lines of its own: its tail would import as a row. A NUL byte is
            // no text: what it holds is not a row the file meant to say.
            const char* problem = nul ? holds_nul : too_long;
            if (is_comment || !r.seen_columns()) {
                detail::say(out.error, out.error_tr, problem, {});
                break;
            }
            r.reject(problem, {});
            continue;
        }
        if (is_comment) {
            if (!r.comment(line)) break;
        } else if (!r.seen_columns()) {
            if (!r.columns(line)) break;
        } else {
            r.data(line);
        }
    }
    store.cache_drop(set);
    return out;
}

}  // namespace mapping
