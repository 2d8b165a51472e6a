// The JSON document's self-check routines and its two example documents.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

#include "liball/std/file_qv.h"
#include "liball/std/json_qv.h"
#include "liball/std/perf_qv.h"

namespace json_qv {

namespace {

using text = gtstring<char>;
using rapidjson::StringBuffer;
using rapidjson::Value;
using compact_writer = rapidjson::Writer<StringBuffer>;

// One line; the value of "s3" holds one replacement character and there is no member "s14".
constexpr char example_text[] =
    R"({"hello": "world","t" : true,"c" : { "cs" : "csval","ci": 123},"f" : false,"n" : null,"i" : 123,"pi" : 3.1416,"a" : [1, 2, 3, 4],"s1" : "lksdjlksjflsjdflsjdflsj345345sjfdlksjdflsjdflksjdflsdj","s2" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s3" : "lksdjlksjflASFD�242dflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s4" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s5" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s6" : "3343434ETRWErweWas ist das ?","s7" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s8" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s9" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s10" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s11" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s12" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s13" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj","s15" : "lksdjlksjflsjdflsjdflsjflsjfdlksjdflsjdflksjdflsdj"})";
// The sizeof of an array counts the closing zero byte, hence the minus 1. The length is in bytes,
// not characters: the replacement character in "s3" takes three in UTF-8, so an edit or a change
// of encoding that alters the length stops the build here.
static_assert(sizeof example_text - 1 == 964, "the long example is 964 bytes");
constexpr char example2_text[] = R"({"hello": "world","t" : true,"c" : { "cs" : "csval","ci": 123}})";
static_assert(sizeof example2_text - 1 == 63, "the short example is 63 bytes");

// These objects own the text that the two public references at the end of the unnamed namespace
// bind to, so they need static storage and must not become locals or temporaries.
const text example_doc(example_text);
const text example2_doc(example2_text);

// Texts with replacement characters, so that the parser and the writer handle multi-byte sequences.
constexpr char access_text[] = "xval asjfalkfjalsdjalsdjalkdjalksdj234234k2\uFFFD34k2\uFFFD3k4s";
// 51 single-byte characters plus two replacement characters of three bytes each make 57.
static_assert(sizeof access_text - 1 == 57);
constexpr char misc_key3[] = "Kurs \uFFFD Volumen \uFFFD Spread im Text und der Tag";
constexpr char misc_key4[] = "Bestand \uFFFD offene Auftraege \uFFFD Ausfuehrungen \uFFFD Konto und der Tag ist..";
constexpr char misc_key5[] = "Symbol \uFFFD Kontrakt \uFFFD Boerse und Waehrung und der Tag ist";
constexpr char misc_key11[] =
    "Ein laengerer Text \uFFFD mit Ersatzzeichen \uFFFD zwischen den Woertern, \uFFFD damit der Parser \uFFFD mehrere "
    "Bytes lesen muss und der Tag ist nun bald......";
constexpr char misc_key17[] =
    "Der laengste Text des Objekts \uFFFD steht am Ende \uFFFD und enthaelt ebenfalls Ersatzzeichen \uFFFD zwischen "
    "seinen Woertern \uFFFD sowie Ziffern 0123456789 \uFFFD und der Tag ist nun bald..";
constexpr char misc_copy[] = "Kopie \uFFFD\uFFFD eines Textes \uFFFD\uFFFD mit sechs \uFFFD\uFFFD Zeichen und";
// The same byte count holds for these texts: misc_copy has 43 single-byte characters and six
// replacement characters, 43 + 18 = 61.
static_assert(sizeof misc_key3 - 1 == 47 && sizeof misc_key4 - 1 == 74 && sizeof misc_key5 - 1 == 59);
static_assert(sizeof misc_key11 - 1 == 148 && sizeof misc_key17 - 1 == 177 && sizeof misc_copy - 1 == 61);

// The timing frame of every routine but test_write: the stopwatch's kind-4 report of the work goes to result.
template <typename Work>
void timed(text& result, Work work) {
    // The work is run once, before this function returns, so callers may pass lambdas that capture
    // their locals by reference. A return inside the work leaves only the lambda: the stopwatch is
    // still stopped and result still filled.
    qv_perf perf(text(), true, 1);
    perf.start(text());
    work();
    perf.stop();
    result = perf.dump(false, 4);
}

// The prefix followed by the number in decimal ("key_" and 3 give "key_3").
text numbered(const char* prefix, int i) { return text(prefix + std::to_string(i)); }

// The writer appends to its buffer at once, so the calls must follow document order: a Key before
// each value in an object and an End for each Start. The text is complete JSON only after the last
// EndObject.
void write_writer_object(compact_writer& w) {
    w.StartObject();
    w.Key("top_node");
    w.StartObject();
    for (int i = 0; i < 10; ++i) {
        // The temporary text lives until the end of the statement, which is enough because the
        // writer copies the characters into its buffer during the call.
        w.Key(numbered("key_", i).c_str());
        w.String(numbered("val_", i).c_str());
    }
    w.EndObject();
    w.Key("arr");
    w.StartArray();
    for (int i = 0; i < 5; ++i) {
        // Gives {"type":0,"valid":false} up to {"type":4,"valid":false}; read_through looks up
        // these same two names.
        w.StartObject();
        w.Key("type");
        w.Int(i);
        w.Key("valid");
        w.Bool(false);
        w.EndObject();
    }
    w.EndArray();
    w.Key("node_a");
    w.StartObject();
    // An object without members is closed straight after it is opened, giving
    // "node_a":{"node_b":{}}.
    w.Key("node_b");
    w.StartObject();
    w.EndObject();
    w.EndObject();
    w.EndObject();
}

// Reads what the array or object at the value holds; nothing is kept.
void read_through(const Value& v) {
    // A value that is neither array nor object, such as the null that navigate gives for a missing
    // path, passes both tests and nothing is read.
    if (v.IsArray()) {
        for (const Value& element : v.GetArray()) {
            // FindMember may only be called on an object, so other elements are skipped. A missing
            // member would just yield the end iterator, which is not dereferenced here.
            if (!element.IsObject()) continue;
            (void)element.FindMember("type");
            (void)element.FindMember("valid");
        }
    } else if (v.IsObject()) {
        // Member names in RapidJSON are strings by construction, so GetString needs no type check.
        for (const auto& member : v.GetObject()) (void)member.name.GetString();
    }
}

void write_misc_object(compact_writer& w) {
    // The three helpers write name and value as a pair, which keeps the alternation the writer
    // requires inside an object.
    auto number = [&w](const char* key, double v) {
        w.Key(key);
        w.Double(v);
    };
    auto integer = [&w](const char* key, int v) {
        w.Key(key);
        w.Int(v);
    };
    auto string = [&w](const char* key, const char* v) {
        w.Key(key);
        w.String(v);
    };
    w.StartObject();
    number("key", 12.3);
    integer("key2", 1234565);
    string("key3", misc_key3);
    string("key4", misc_key4);
    string("key5", misc_key5);
    integer("key6", 1234565);
    integer("key7", 1234565);
    number("key8", 1243524234234.3);
    integer("key8", 1234565);
    number("key20", 94985345.3434535);
    string("key11", misc_key11);
    integer("key12", 1234565);
    integer("key13", 1234565);
    number("key14", 1243524234234.3);
    integer("key15", 1234565);
    number("key16", 94985345.3434535);
    string("key17", misc_key17);
    w.EndObject();
}

}  // namespace

const gtstring<char>& __json_example = example_doc;
const gtstring<char>& __json_example2 = example2_doc;

bool doc::test_parse(text& result, const text& source, int count, std::shared_ptr<qv_log> log) {
    // Starts as true, so a count of zero or less answers true.
    bool all = true;
    timed(result, [&] {
        for (int i = 0; i < count; ++i) {
            // A new document each round puts construction and destruction into the measured time
            // and keeps rounds independent.
            doc d(log);
            // The parse stands left of the &&, so it runs even after an earlier round has failed;
            // with the operands swapped, the first failure would end the measured work.
            all = d.parse(source.empty() ? __json_example : source, false, text()) && all;
        }
    });
    return all;
}

bool doc::test_write(text&, const text&, int, std::shared_ptr<qv_log> log) {
    doc d(log);
    return true;
}

bool doc::test_create_and_save(text& result, int count, const text& file, std::shared_ptr<qv_log> log,
                               const text& key) {
    doc d(log);
    timed(result, [&] {
        for (int i = 0; i < count; ++i) {
            // For i = 3 this stores "val_3" at /node3, and the next line stores "valc_3" at
            // /node_parent/node_child3, so one object grows at the root and another one level
            // down.
            d.set_str(numbered("/node", i), numbered("val_", i), true);
            d.set_str(numbered("/node_parent/node_child", i), numbered("valc_", i), true);
        }
    });
    // Saved after the timed block, so the report covers the writes in memory but not the disk.
    d.save_file(file, key, true);
    return true;
}

bool doc::test_access(text& result, int count, const text& file, std::shared_ptr<qv_log> log, const text& key) {
    doc d(log);
    // Loaded before timing starts and with an empty key, so the input is read as plain text; the
    // key argument applies only to the save at the end.
    d.parse(file, true, text());
    timed(result, [&] {
        for (int i = 0; i < count; ++i) {
            (void)d.get_str("/nodes", "fail");
            (void)d.get_str("/nodesx", "fail");
            (void)d.get_bool("/nodeb", false);
            (void)d.get_bool("/nodebb", false);
            // Nothing in the loop creates /nodeb again, so only the first round can find and
            // remove it; later rounds measure the read and the erase of a missing path.
            d.erase("/nodeb");
            d.set_str("/a/b/c", "xval", true);
            // Seven levels deep: the first round may have to build the whole chain, later rounds
            // replace the value at its end.
            d.set_str("/x/b/c/z/y/asdasd/jjj", access_text, true);
        }
    });
    d.save_file(file, key, true);
    return true;
}

bool doc::test_invalid_access(text& result, int count, std::shared_ptr<qv_log> log) {
    timed(result, [&] {
        for (int i = 0; i < count; ++i) {
            // The document is never filled, so the reads below exercise the fallback route:
            // get_int, for example, hands back its 32.
            doc d(log);
            (void)d.has_member("/abc/def");
            (void)d.get_int("wert", 32);
            (void)d.has_tag("the_tage");
            (void)d.get_str_a("name", "baaaa");
        }
    });
    return true;
}

bool doc::test_insert_doc(text& result, int, const text& file, std::shared_ptr<qv_log> log) {
    timed(result, [&] {
        // Both documents live inside the timed block, so their construction, the export, the save
        // and their destruction are all part of the report.
        doc a(log);
        doc b(log);
        a.set_str_a("/node_a", "val_node_a", true);
        a.set_str_a("/node_b", "val_node_b", true);
        b.set_str_a("/cnode_a", "val_cnode_a", true);
        b.set_str_a("/cnode_b", "val_cnode_b", true);
        // The change count of b moves as well as that of a, so anything remembered about b's
        // content is out of date after this call.
        a.add_doc("user", &b);
        (void)a.to_str_a("/user", text());
        text compact;
        a.export_dom_a(compact, false);
        a.save_file(file, text(), true);
    });
    return true;
}

bool doc::test_iterate_doc(text& result, int count, const text&, std::shared_ptr<qv_log> log) {
    doc d(log);
    timed(result, [&] {
        if (!d.parse(__json_example, false, text())) return;
        for (int i = 0; i < count; ++i) {
            (void)d.navigate("dudelsack/nudel").IsNull();
            // The reference points into d and is used without a lock; that holds because d is
            // local and the loop does not change it.
            const Value& cs = d.navigate("/c/cs");
            // GetString requires a string, and navigate gives a null value for a missing path, so
            // the type is tested first.
            if (cs.IsString()) (void)cs.GetString();
            const Value& hello = d.navigate("/hello");
            if (hello.IsString()) (void)hello.GetString();
        }
    });
    return true;
}

bool doc::test_writer(text& result, int count, const text& file, std::shared_ptr<qv_log> log) {
    timed(result, [&] {
        for (int i = 0; i < count; ++i) {
            // Declared before the writer, which keeps a reference to it, so the buffer is
            // destroyed last.
            StringBuffer buffer;
            compact_writer writer(buffer);
            write_writer_object(writer);
            doc first(log);
            first.parse_a(buffer.GetString(), false, text());
            // Must come before the second document's parse, which reads this file back; both use
            // an empty key. Each round replaces the file.
            first.save_file(file, text(), true);
            // With a non-empty path to_str_a answers the pointer text, not the value, so the file
            // written next holds the path and not the array.
            const text path = first.to_str_a("/arr", text());
            qv_file::write("test_dumnp.txt", path);
            doc second(log);
            if (second.parse_a(file, true, text())) read_through(first.navigate("/arr"));
        }
    });
    return true;
}

bool doc::test_misc(text& result, int count, const text&, std::shared_ptr<qv_log> log) {
    timed(result, [&] {
        // Counts down so that 1 marks the last round: a count of 3 runs 3, 2, 1. With zero or less
        // there is no round and no file is saved.
        for (int remaining = count; remaining > 0; --remaining) {
            doc d(log);
            StringBuffer buffer;
            compact_writer writer(buffer);
            write_misc_object(writer);
            d.parse_a(buffer.GetString(), false, text());
            for (int c = 0; c < 10; ++c) {
                const std::string copy(misc_copy);
                (void)copy.size();
            }
            // Saves once, in the last round, while d still exists; the write falls within the
            // measured time.
            if (remaining == 1) d.save_file("test_msg.json", text(), true);
        }
    });
    return true;
}

}  // namespace json_qv
