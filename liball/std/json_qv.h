#pragma once
// json_qv::doc: a RapidJSON document addressed by JSON Pointer paths ("/Web/port"), with strict typed reads that
// give the caller's default, writes that create their path, text and file input and output, and one recursive
// lock around every operation. It derives from rapidjson::Document so that message classes can walk their
// content with RapidJSON directly; that is why this header, unlike the others, includes RapidJSON.
#include <rapidjson/document.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "liball/std/gtstring.h"

class qv_log;

namespace json_qv {

class doc : public rapidjson::Document {
public:
    using text = gtstring<char>;

    explicit doc(std::shared_ptr<qv_log> logger = {});
    // A copy takes the other's content when it is valid and shares its logger; the source path stays behind.
    doc(const doc& other);
    doc& operator=(const doc& other);
    virtual ~doc();

    // Input and output. With is_file the source is a path and a non-empty key means the file is enciphered. Text is
    // read by parse_json (json_parse.h), so every double saved reads back as itself; a parse that fails (not JSON,
    // or a number beyond the range of a double) leaves the content as it was.
    virtual bool parse(const text& source, bool is_file, const text& key);
    virtual bool parse_a(const text& source, bool is_file, const text& key);
    virtual bool export_dom(text& out, bool pretty);
    virtual bool export_dom_a(text& out, bool pretty);
    // Writes to path, or to the path of the last parse from a file when path is empty. The content is taken under
    // the document's lock and written (temporary file, fsync, rename) after releasing it, so that readers are not
    // held up by the disk; saves run one at a time, in the order they took their content. Never call it while
    // holding the document's lock.
    virtual bool save_file(const text& path, const text& key, bool pretty);

    std::shared_ptr<qv_log> logger() const;
    text source_path() const;
    // True when the root is an object.
    bool valid() const;
    // How often the content was changed through this class (a parse that took, an assignment, a write, an erase, an
    // added node or document, either side of add_doc); it never goes back. A reader that keeps what it read may keep
    // it while the count stands still. Edits made on the RapidJSON value directly are not counted.
    uint64_t changes() const { return changes_.load(std::memory_order_acquire); }

    // The value at the path, or a null value when there is none; meaningful only while nobody changes the document.
    rapidjson::Value& navigate(const text& path);
    bool has_tag(const text& path) const;
    bool has_member(const text& path) const;
    bool is_null(const text& path) const;
    bool is_object(const text& path) const;
    bool is_bool(const text& path) const;
    bool is_string(const text& path) const;
    bool is_number(const text& path) const;
    bool is_int(const text& path) const;
    bool is_int64(const text& path) const;
    bool is_uint64(const text& path) const;
    bool is_double(const text& path) const;

    // Typed reads: the value when it has exactly the requested kind, else the default. Nothing is converted.
    bool get_bool(const text& path, bool def) const;
    text get_str(const text& path, const text& def) const;
    text get_str_a(const text& path, const text& def) const;
    double get_dbl(const text& path, double def) const;
    int get_int(const text& path, int def) const;
    int64_t get_int64(const text& path, int64_t def) const;
    uint64_t get_uint64(const text& path, uint64_t def) const;

    // Writes: store the value at the path, creating what is missing; false for an empty or invalid path.
    bool set_bool(const text& path, bool value, bool create);
    bool set_str(const text& path, const text& value, bool create);
    bool set_str_a(const text& path, const text& value, bool create);
    bool set_int(const text& path, int value, bool create);
    bool set_int64(const text& path, int64_t value, bool create);
    bool set_uint64(const text& path, uint64_t value, bool create);
    bool set_dbl(const text& path, double value, bool create);

    // Tree edits.
    bool erase(const text& path);
    bool erase_a(const text& path);
    bool add_doc(const text& name, doc* other);
    bool add_doc_a(const text& name, doc* other);
    bool add_node(const text& name, const text& json, bool unique);
    // Empty path: the whole document, compact. Otherwise the normalised pointer text, or def when it is invalid.
    text to_str(const text& path, const text& def) const;
    text to_str_a(const text& path, const text& def) const;

    // Functions on RapidJSON values; no lock, the caller protects the value.
    static bool node_match(const rapidjson::Value::Member& member, const char* name);
    static const rapidjson::Value& sub_val_a(const rapidjson::Value& value, const char* name);
    static text sub_val_str(const rapidjson::Value& value, const char* name, const text& def);
    static text sub_val_str_a(const rapidjson::Value& value, const char* name, const text& def);
    static bool sub_val_bool(const rapidjson::Value& value, const char* name, bool def);
    static int sub_val_int(const rapidjson::Value& value, const char* name, int def);
    static int64_t sub_val_int64(const rapidjson::Value& value, const char* name, int64_t def);
    static uint64_t sub_val_uint64(const rapidjson::Value& value, const char* name, uint64_t def);
    static double sub_val_dbl(const rapidjson::Value& value, const char* name, double def);
    static bool sub_set_str_a(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                              const text& value_text);
    static bool sub_set_bool(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                             bool v);
    static bool sub_set_int(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                            int v);
    static bool sub_set_int64(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                              int64_t v);
    static bool sub_set_uint64(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                               uint64_t v);
    static bool sub_set_dbl(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const char* name,
                            double v);

    // Self-check: each routine runs a fixed sequence of document operations on documents that log to log, and puts
    // the stopwatch's report of the timed work into result. Nothing is compared: test_parse answers whether every
    // parse succeeded, the others answer true. File names are relative to the current folder; test_writer also
    // writes "test_dumnp.txt", test_misc "test_msg.json".
    static bool test_parse(text& result, const text& source, int count, std::shared_ptr<qv_log> log);
    static bool test_write(text& result, const text& source, int count, std::shared_ptr<qv_log> log);
    static bool test_create_and_save(text& result, int count, const text& file, std::shared_ptr<qv_log> log,
                                     const text& key);
    static bool test_access(text& result, int count, const text& file, std::shared_ptr<qv_log> log, const text& key);
    static bool test_invalid_access(text& result, int count, std::shared_ptr<qv_log> log);
    static bool test_insert_doc(text& result, int count, const text& file, std::shared_ptr<qv_log> log);
    static bool test_iterate_doc(text& result, int count, const text& file, std::shared_ptr<qv_log> log);
    static bool test_writer(text& result, int count, const text& file, std::shared_ptr<qv_log> log);
    static bool test_misc(text& result, int count, const text& file, std::shared_ptr<qv_log> log);

protected:
    // The value at the path, or nullptr; lock held by the caller.
    const rapidjson::Value* find(const text& path) const;
    // Creates the path and returns its value, or nullptr for an empty or invalid path; lock held by the caller.
    rapidjson::Value* create_path(const text& path, bool create);
    // Under the lock: creates the path and lets `store` write the value there.
    template <typename Store>
    bool set_value(const text& path, bool create, Store store);

    std::shared_ptr<qv_log> logger_;
    text source_;
    mutable std::recursive_mutex mtx_;
    // Counts a change just made; lock held by the caller.
    void changed() { changes_.fetch_add(1, std::memory_order_release); }
    // Moved after the change it counts, under mtx_.
    std::atomic<uint64_t> changes_{0};
    // Taken before mtx_, never after it: keeps the file writes of save_file in the order of their content.
    std::mutex save_order_;
};

// The example documents of the self-check: a long one that test_parse and test_iterate_doc read, a short one.
extern const gtstring<char>& __json_example;
extern const gtstring<char>& __json_example2;

}  // namespace json_qv
