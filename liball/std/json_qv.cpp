/*
 * Wraps a RapidJSON document in a lock and gives typed access to its values by JSON pointer paths
 * such as "/a/0/b". Text comes in through parse_a, which builds a separate document and swaps it
 * in, and goes out through export_dom, which save_file and the copy operations also use. Reads
 * pass through find, which walks simple paths itself and leaves the rest to RapidJSON's Pointer;
 * the typed setters pass through set_value and create_path. Methods call each other with the lock
 * held, so the mutex must be recursive, and the document's own edits end with changed(). The
 * functions on single values at the end take no lock and do not call changed().
 */
#include "liball/std/json_qv.h"

#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <strings.h>

#include <cstring>
#include <limits>

#include "liball/std/file_qv.h"
#include "liball/std/json_parse.h"

namespace json_qv {

namespace {

using lock = std::lock_guard<std::recursive_mutex>;
using rapidjson::Pointer;
using rapidjson::Value;

// Shared by all threads, which works because callers only get it as const; the writable
// counterpart is fresh_null.
const Value& const_null() {
    static const Value null_value;
    return null_value;
}

// Handed out by navigate for paths that lead nowhere, one per thread; reset on every use, so a caller that wrote
// into it can never change what another lookup sees.
thread_local Value __null_val;

// Two failed lookups on one thread give the same object, so the second resets whatever was written
// through the first.
Value& fresh_null() {
    __null_val.SetNull();
    return __null_val;
}

// A malformed path does not throw but leaves the pointer invalid, so callers test IsValid() before
// they use it.
Pointer make_pointer(const gtstring<char>& path) { return Pointer(path.data(), path.size()); }

// An array index as a pointer token names it: digits only, no leading zero.
bool index_token(const char* t, size_t n, rapidjson::SizeType& index) {
    // "0" is an index, while "01" and the empty token are not.
    if (n == 0 || (n > 1 && t[0] == '0')) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(t[i] - '0');
        // Testing after each digit keeps v small enough that the next multiplication by ten cannot
        // wrap. The largest SizeType is refused too, because RapidJSON's Pointer uses that value
        // to mark a token that is no index.
        if (v >= std::numeric_limits<rapidjson::SizeType>::max()) return false;
    }
    index = static_cast<rapidjson::SizeType>(v);
    return true;
}

// What Pointer(path).Get(root) answers, without building the pointer: a path of plain tokens is walked member by
// member (the copy path reads a dozen fields of each message, and building a pointer allocated its tokens each
// time). `done` is false for a path with escapes or a URI fragment, which the pointer itself resolves.
const Value* walk(const Value& root, const char* path, size_t n, bool& done) {
    done = true;
    if (n == 0) return &root;
    if (path[0] != '/') {
        // A leading '#' starts a URI fragment, which is left to the pointer. Any other start, as
        // in "a/b", is settled here: it finds nothing.
        done = path[0] != '#';
        return nullptr;  // not a pointer
    }
    // '~' begins the escapes ~0 and ~1, so a token holding it cannot be compared byte for byte
    // with a member name.
    if (std::memchr(path, '~', n) != nullptr) {
        done = false;
        return nullptr;
    }
    const Value* v = &root;
    // Offset of the current token, just past its slash. For "/a/0/b" it goes 1, 3, 5, and the last
    // token is the one with no slash after it. "/a/" ends in an empty token, which looks for a
    // member with an empty name.
    size_t at = 1;
    for (;;) {
        const char* token = path + at;
        const char* slash = static_cast<const char*>(std::memchr(token, '/', n - at));
        const size_t len = slash ? static_cast<size_t>(slash - token) : n - at;
        if (v->IsObject()) {
            // The token is not zero-terminated, so it is passed with its length; StringRef only
            // points at the path's bytes and allocates nothing.
            const auto m = v->FindMember(Value(rapidjson::StringRef(token, static_cast<rapidjson::SizeType>(len))));
            if (m == v->MemberEnd()) return nullptr;
            v = &m->value;
        } else if (v->IsArray()) {
            rapidjson::SizeType index = 0;
            // The token "-", which in a JSON pointer means the place after the last element, is no
            // index and so finds nothing.
            if (!index_token(token, len, index) || index >= v->Size()) return nullptr;
            v = &(*v)[index];
        } else {
            return nullptr;
        }
        if (!slash) return v;
        at += len + 1;
    }
}

// The kind is tested first because RapidJSON's FindMember requires an object. A missing member and
// a value that is no object both give null.
const Value* member_of(const Value& value, const char* name) {
    if (!value.IsObject() || !name) return nullptr;
    const auto m = value.FindMember(name);
    return m == value.MemberEnd() ? nullptr : &m->value;
}

Value* member_of(Value& value, const char* name) {
    if (!value.IsObject() || !name) return nullptr;
    const auto m = value.FindMember(name);
    return m == value.MemberEnd() ? nullptr : &m->value;
}

// What each typed read and replace accepts: exactly one RapidJSON kind, never a conversion.
template <typename T>
struct kind;
template <>
struct kind<bool> {
    static bool is(const Value& v) { return v.IsBool(); }
    static bool get(const Value& v) { return v.GetBool(); }
    static void set(Value& v, bool x) { v.SetBool(x); }
};
template <>
struct kind<int> {
    static bool is(const Value& v) { return v.IsInt(); }
    static int get(const Value& v) { return v.GetInt(); }
    static void set(Value& v, int x) { v.SetInt(x); }
};
template <>
struct kind<int64_t> {
    static bool is(const Value& v) { return v.IsInt64(); }
    static int64_t get(const Value& v) { return v.GetInt64(); }
    static void set(Value& v, int64_t x) { v.SetInt64(x); }
};
template <>
struct kind<uint64_t> {
    static bool is(const Value& v) { return v.IsUint64(); }
    static uint64_t get(const Value& v) { return v.GetUint64(); }
    static void set(Value& v, uint64_t x) { v.SetUint64(x); }
};
// A number stored as an integer is not a double: 5 fails this test, while 5.0 passes.
template <>
struct kind<double> {
    static bool is(const Value& v) { return v.IsDouble(); }
    static double get(const Value& v) { return v.GetDouble(); }
    static void set(Value& v, double x) { v.SetDouble(x); }
};

// T comes from the type of the default, so that argument decides which kind is accepted. A null
// pointer and a value of another kind both give the default.
template <typename T>
T read_as(const Value* v, T def) {
    return v && kind<T>::is(*v) ? kind<T>::get(*v) : def;
}

gtstring<char> read_text(const Value* v, const gtstring<char>& def) {
    return v && v->IsString() ? gtstring<char>(v->GetString()) : def;
}

// A value of another kind is left untouched and reported as false, so a replacement cannot turn a
// text into a number.
template <typename T>
bool replace_as(Value* v, T x) {
    if (!v || !kind<T>::is(*v)) return false;
    kind<T>::set(*v, x);
    return true;
}

}  // namespace

doc::doc(std::shared_ptr<qv_log> logger) : logger_(std::move(logger)) {}

// Copies by way of text, so the new document has its own allocator and shares no memory with the
// other. If the other cannot be exported, because its root is no object or it holds a NaN, the
// copy stays null. The source path is not copied.
doc::doc(const doc& other) : rapidjson::Document() {
    lock hold(mtx_);
    logger_ = other.logger();
    text content;
    if (const_cast<doc&>(other).export_dom_a(content, false)) parse_a(content, false, text());
}

doc& doc::operator=(const doc& other) {
    if (this == &other) return *this;
    lock hold(mtx_);
    text content;
    // When the export fails, this document keeps its old content, yet it still takes the other's
    // logger below.
    if (const_cast<doc&>(other).export_dom_a(content, false)) parse_a(content, false, text());
    logger_ = other.logger();
    return *this;
}

doc::~doc() = default;

std::shared_ptr<qv_log> doc::logger() const {
    lock hold(mtx_);
    return logger_;
}

doc::text doc::source_path() const {
    lock hold(mtx_);
    return source_;
}

// A text such as "[1]" parses successfully but leaves the document not valid: export, lookup and
// erase all require an object at the root.
bool doc::valid() const {
    lock hold(mtx_);
    return IsObject();
}

// ---- input and output ----

bool doc::parse(const text& source, bool is_file, const text& key) { return parse_a(source, is_file, key); }

// The source is a file path when is_file is set and the JSON itself otherwise; the key matters
// only for a file. Exceptions, such as a failed allocation, come back as false.
bool doc::parse_a(const text& source, bool is_file, const text& key) {
    lock hold(mtx_);
    if (source.empty()) return false;
    try {
        text content;
        if (is_file) {
            source_ = source;  // remembered even when the file is missing, so a later save goes there
            if (qv_file::read(source, content, key, false) <= 0) return false;
        } else {
            content = source;
        }
        // A failed parse leaves the previous content as it was.
        rapidjson::Document parsed;
        if (!parse_json(content.data(), content.size(), parsed)) return false;
        // Swap exchanges the allocators along with the trees, so the old tree is freed with parsed
        // at the end of the block. References that navigate gave out earlier are dead after this.
        Swap(parsed);
        changed();
        return true;
    } catch (...) {
        return false;
    }
}

bool doc::export_dom(text& out, bool pretty) {
    lock hold(mtx_);
    // An array or a bare value at the root is refused, although RapidJSON could write it.
    if (!IsObject()) return false;
    try {
        rapidjson::StringBuffer buffer;
        bool ok;
        if (pretty) {
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            ok = Accept(writer);
        } else {
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            ok = Accept(writer);
        }
        if (!ok) return false;  // a NaN or infinite number has no JSON form
        // The only assignment to out, so the caller's text stays as it was when the export fails.
        out = text(std::string(buffer.GetString(), buffer.GetSize()));
        return true;
    } catch (...) {
        return false;
    }
}

bool doc::export_dom_a(text& out, bool pretty) { return export_dom(out, pretty); }

bool doc::save_file(const text& path, const text& key, bool pretty) {
    // Held for the whole call, so files are written in the order their contents were taken;
    // otherwise a slow save could put older content over newer. It is taken before mtx_.
    std::lock_guard<std::mutex> in_order(save_order_);
    text target;
    text content;
    {
        // Covers only the choice of the target and the export to text. The disk write below works
        // on that copy, so this lock does not make readers wait for it.
        lock hold(mtx_);
        target = path.empty() ? source_ : path;
        if (!IsObject() || target.empty()) return false;
        if (!export_dom(content, pretty)) return false;
    }
    try {
        return qv_file::write(target, content, false, key, text(), false) == 0;
    } catch (...) {
        return false;
    }
}

// ---- lookup ----

const Value* doc::find(const text& path) const {
    // The caller holds mtx_, since the pointer returned leads into the tree. Even the empty path
    // finds nothing unless the root is an object.
    if (!IsObject()) return nullptr;
    bool done = false;
    // A null answer with done set is final; only paths that walk leaves open go on to the slower
    // pointer.
    if (const Value* v = walk(*this, path.data(), path.size(), done); done) return v;
    try {
        const Pointer p = make_pointer(path);
        if (!p.IsValid()) return nullptr;
        return p.Get(static_cast<const Value&>(*this));
    } catch (...) {
        return nullptr;
    }
}

// The reference outlives the lock taken here and holds only until the tree is next changed or
// replaced. For a path that finds nothing, writes go to the thread's spare null and do not reach
// the document.
Value& doc::navigate(const text& path) {
    lock hold(mtx_);
    const Value* v = find(path);
    return v ? const_cast<Value&>(*v) : fresh_null();
}

// Differs from has_member on null values: in {"a":null} the path "/a" gives true here, false from
// has_member and true from is_null. The absent "/b" gives false, false and true.
bool doc::has_tag(const text& path) const {
    lock hold(mtx_);
    return find(path) != nullptr;
}

bool doc::has_member(const text& path) const {
    lock hold(mtx_);
    const Value* v = find(path);
    return v && !v->IsNull();
}

bool doc::is_null(const text& path) const {
    lock hold(mtx_);
    const Value* v = find(path);
    return !v || v->IsNull();
}

// A path that finds nothing fails each of these tests. The number kinds overlap: 5 is a number,
// int, int64 and uint64 but no double, while -1 is not a uint64.
#define JSON_QV_KIND_TEST(name, test)        \
    bool doc::name(const text& path) const { \
        lock hold(mtx_);                     \
        const Value* v = find(path);         \
        return v && v->test();               \
    }
JSON_QV_KIND_TEST(is_object, IsObject)
JSON_QV_KIND_TEST(is_bool, IsBool)
JSON_QV_KIND_TEST(is_string, IsString)
JSON_QV_KIND_TEST(is_number, IsNumber)
JSON_QV_KIND_TEST(is_int, IsInt)
JSON_QV_KIND_TEST(is_int64, IsInt64)
JSON_QV_KIND_TEST(is_uint64, IsUint64)
JSON_QV_KIND_TEST(is_double, IsDouble)
#undef JSON_QV_KIND_TEST

// ---- typed reads ----

bool doc::get_bool(const text& path, bool def) const {
    lock hold(mtx_);
    return read_as(find(path), def);
}

doc::text doc::get_str(const text& path, const text& def) const {
    // The text is copied out under the lock. A number is not turned into text: 5 gives the
    // default.
    lock hold(mtx_);
    return read_text(find(path), def);
}

doc::text doc::get_str_a(const text& path, const text& def) const { return get_str(path, def); }

double doc::get_dbl(const text& path, double def) const {
    lock hold(mtx_);
    // An integer gives the default as well, so a value written as 5 is not read here but 5.0 is.
    return read_as(find(path), def);
}

int doc::get_int(const text& path, int def) const {
    lock hold(mtx_);
    // A number beyond the range of int gives the default: 3000000000 is read by get_int64 but not
    // here.
    return read_as(find(path), def);
}

int64_t doc::get_int64(const text& path, int64_t def) const {
    lock hold(mtx_);
    return read_as(find(path), def);
}

uint64_t doc::get_uint64(const text& path, uint64_t def) const {
    lock hold(mtx_);
    // Negative numbers give the default.
    return read_as(find(path), def);
}

// ---- writes ----

Value* doc::create_path(const text& path, bool create) {
    // The empty path names the root, which the setters therefore cannot overwrite.
    if (path.empty()) return nullptr;
    if (!IsObject() && !create) return nullptr;
    try {
        const Pointer p = make_pointer(path);
        if (!p.IsValid()) return nullptr;
        if (!create) return p.Get(static_cast<Value&>(*this));
        // Create builds what is missing and replaces plain values that stand in the way: "/a/b" on
        // {"a":5} makes "a" an object and drops the 5. A number as token under a missing parent
        // makes an array filled up with nulls, so "/a/2" gives three elements.
        return &p.Create(static_cast<Value&>(*this), GetAllocator());
    } catch (...) {
        return nullptr;
    }
}

// Finds or creates the value, lets store fill it and reports the change, all under one lock. The
// old value's kind does not matter here, unlike in the sub_set functions. Without create, a
// missing path gives false and changes nothing.
template <typename Store>
bool doc::set_value(const text& path, bool create, Store store) {
    lock hold(mtx_);
    Value* v = create_path(path, create);
    if (!v) return false;
    store(*v);
    changed();
    return true;
}

bool doc::set_bool(const text& path, bool value, bool create) {
    return set_value(path, create, [&](Value& v) { kind<bool>::set(v, value); });
}

bool doc::set_str(const text& path, const text& value, bool create) {
    return set_value(path, create, [&](Value& v) {
        // Passing the allocator makes RapidJSON copy the bytes into the document, so the caller's
        // text may go away afterwards.
        v.SetString(value.data(), static_cast<rapidjson::SizeType>(value.size()), GetAllocator());
    });
}

bool doc::set_str_a(const text& path, const text& value, bool create) { return set_str(path, value, create); }

bool doc::set_int(const text& path, int value, bool create) {
    return set_value(path, create, [&](Value& v) { v.SetInt(value); });
}

bool doc::set_int64(const text& path, int64_t value, bool create) {
    return set_value(path, create, [&](Value& v) { v.SetInt64(value); });
}

bool doc::set_uint64(const text& path, uint64_t value, bool create) {
    return set_value(path, create, [&](Value& v) { v.SetUint64(value); });
}

bool doc::set_dbl(const text& path, double value, bool create) {
    // A NaN or an infinity is stored as given, but export_dom and save_file then return false for
    // the whole document.
    return set_value(path, create, [&](Value& v) { v.SetDouble(value); });
}

// ---- tree edits ----

bool doc::erase(const text& path) {
    lock hold(mtx_);
    if (!IsObject() || path.empty()) return false;
    try {
        const Pointer p = make_pointer(path);
        // Erasing an array element moves the later ones down: after "/a/0" is erased, the former
        // "/a/1" is found at "/a/0".
        const bool erased = p.IsValid() && p.Erase(static_cast<Value&>(*this));
        if (erased) changed();
        return erased;
    } catch (...) {
        return false;
    }
}

bool doc::erase_a(const text& path) { return erase(path); }

// Moves the other document's whole content into this one as a member and leaves the other null.
// The name is taken literally, not as a path, so "/a" becomes a member called "/a".
bool doc::add_doc(const text& name, doc* other) {
    if (!other || other == this || name.empty()) return false;
    // Takes both locks without risk of deadlock, even when two threads add the same two documents
    // to each other.
    std::scoped_lock hold(mtx_, other->mtx_);
    if (!IsObject()) return false;
    // A deep copy into this document's allocator; merely moving the value would leave it pointing
    // into memory that the other document owns.
    Value content(static_cast<const Value&>(*other), GetAllocator());
    AddMember(Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), GetAllocator()), content,
              GetAllocator());
    other->SetNull();
    changed();
    other->changed();
    return true;
}

bool doc::add_doc_a(const text& name, doc* other) { return add_doc(name, other); }

bool doc::add_node(const text& name, const text& json, bool unique) {
    lock hold(mtx_);
    if (!IsObject() || name.empty() || json.empty()) return false;
    // Without this check a second member of the same name is added, and lookups by path go on
    // finding the first.
    if (unique) {
        for (const auto& m : GetObject())
            if (m.name.GetStringLength() == name.size() &&
                std::memcmp(m.name.GetString(), name.data(), name.size()) == 0)
                return false;
    }
    rapidjson::Document parsed;
    parsed.Parse<rapidjson::kParseDefaultFlags>(json.data(), json.size());
    if (parsed.HasParseError()) return false;
    // parsed and its allocator end with this call, so the value is copied into this document's
    // memory first. It may be of any kind, for example 5 or [1].
    Value content(static_cast<Value&>(parsed), GetAllocator());
    AddMember(Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), GetAllocator()), content,
              GetAllocator());
    changed();
    return true;
}

doc::text doc::to_str(const text& path, const text& def) const {
    lock hold(mtx_);
    // The empty path gives the whole document on one line, or an empty text, not the default, when
    // the root is no object.
    if (path.empty()) {
        text out;
        const_cast<doc*>(this)->export_dom(out, false);
        return out;
    }
    const Pointer p = make_pointer(path);
    if (!p.IsValid()) return def;
    rapidjson::StringBuffer buffer;
    p.Stringify(buffer);
    return text(std::string(buffer.GetString(), buffer.GetSize()));
}

doc::text doc::to_str_a(const text& path, const text& def) const { return to_str(path, def); }

// ---- functions on values ----

bool doc::node_match(const rapidjson::Value::Member& member, const char* name) {
    if (member.value.IsNull() || !name || !member.name.IsString()) return false;
    return strncasecmp(member.name.GetString(), name, member.name.GetStringLength()) == 0;
}

// A missing member and a null one look the same to the caller. Otherwise the reference leads into
// the given value and lives no longer than it does.
const Value& doc::sub_val_a(const Value& value, const char* name) {
    const Value* v = member_of(value, name);
    return v && !v->IsNull() ? *v : const_null();
}

// In this group the name is that of one direct member, not a path: "a/b" looks for a member called
// exactly that.
doc::text doc::sub_val_str(const Value& value, const char* name, const text& def) {
    return read_text(member_of(value, name), def);
}

doc::text doc::sub_val_str_a(const Value& value, const char* name, const text& def) {
    return sub_val_str(value, name, def);
}

bool doc::sub_val_bool(const Value& value, const char* name, bool def) { return read_as(member_of(value, name), def); }

int doc::sub_val_int(const Value& value, const char* name, int def) { return read_as(member_of(value, name), def); }

int64_t doc::sub_val_int64(const Value& value, const char* name, int64_t def) {
    return read_as(member_of(value, name), def);
}

uint64_t doc::sub_val_uint64(const Value& value, const char* name, uint64_t def) {
    return read_as(member_of(value, name), def);
}

double doc::sub_val_dbl(const Value& value, const char* name, double def) {
    return read_as(member_of(value, name), def);
}

// Replaces an existing text and does not add a member. The allocator must belong to the document
// that holds the value, because the new bytes are copied into its memory.
bool doc::sub_set_str_a(Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                        const text& value_text) {
    Value* v = member_of(value, name);
    if (!v || !v->IsString()) return false;
    v->SetString(value_text.data(), static_cast<rapidjson::SizeType>(value_text.size()), allocator);
    return true;
}

// The allocator goes unused here and in the number versions below, since a bool or a number is
// stored inside the value itself.
bool doc::sub_set_bool(Value& value, rapidjson::Document::AllocatorType&, const char* name, bool x) {
    return replace_as(member_of(value, name), x);
}

bool doc::sub_set_int(Value& value, rapidjson::Document::AllocatorType&, const char* name, int x) {
    return replace_as(member_of(value, name), x);
}

// A member holding 5 accepts 5000000000, after which sub_val_int gives its default for it.
bool doc::sub_set_int64(Value& value, rapidjson::Document::AllocatorType&, const char* name, int64_t x) {
    return replace_as(member_of(value, name), x);
}

// A member that holds a negative number is refused.
bool doc::sub_set_uint64(Value& value, rapidjson::Document::AllocatorType&, const char* name, uint64_t x) {
    return replace_as(member_of(value, name), x);
}

// A member that holds an integer is refused: 2.5 does not replace 5, though it replaces 5.0.
bool doc::sub_set_dbl(Value& value, rapidjson::Document::AllocatorType&, const char* name, double x) {
    return replace_as(member_of(value, name), x);
}

}  // namespace json_qv
