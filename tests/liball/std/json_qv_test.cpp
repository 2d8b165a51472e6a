/*
 * Checks json_qv::doc from outside: reads by JSON pointer path, writes that build their own path,
 * parsing from text or from a file, saving with or without a key, and the helpers that work on
 * single RapidJSON values. A test gets a document from parsed() or by writing into an empty one,
 * then compares reads, the exported text or the bytes on disk. Content has to survive a refused
 * parse, so several tests go on reading the same document after a failure. Tests that touch the
 * disk work in a temp_dir of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include <rapidjson/pointer.h>

#include "liball/std/json_qv.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

using vlx_test::slurp;

namespace fs = std::filesystem;
using text = gtstring<char>;

namespace {

// The false says that the argument is JSON text and not a file path, and the empty last argument
// means no key. A failed parse is reported together with its text, but the test goes on with the
// document as it is. Success here does not imply valid(): an array root parses too.
json_qv::doc parsed(const char* json) {
    json_qv::doc d;
    EXPECT_TRUE(d.parse(text(json), false, text())) << json;
    return d;
}

}  // namespace

// A getter returns the stored value when the value's kind fits its type, and the caller's default
// otherwise. An integer can fit several kinds at once: 5 answers the int, int64 and uint64 reads,
// yet the double read gives 1.5, while 5.0 answers the double read alone.
TEST(JsonDoc, TypedReadsNeverConvert) {
    // A row holds the document and what the six getters must return for /x. A default in a column
    // means that this getter found nothing it could use.
    struct {
        const char* json;
        double dbl;
        int i;
        int64_t i64;
        uint64_t u64;
        bool b;
        const char* s;
    } cases[] = {
        // defaults: dbl 1.5, int 7, int64 -9, uint64 9, bool false, str "def"
        {R"({"x": 5})", 1.5, 5, 5, 5, false, "def"},
        {R"({"x": 5.0})", 5.0, 7, -9, 9, false, "def"},
        {R"({"x": 1e3})", 1000.0, 7, -9, 9, false, "def"},
        {R"({"x": 3000000000})", 1.5, 7, 3000000000LL, 3000000000ULL, false, "def"},
        {R"({"x": -1})", 1.5, -1, -1, 9, false, "def"},
        {R"({"x": 1})", 1.5, 1, 1, 1, false, "def"},
        {R"({"x": true})", 1.5, 7, -9, 9, true, "def"},
        {R"({"x": "true"})", 1.5, 7, -9, 9, false, "true"},
        {R"({"x": "5"})", 1.5, 7, -9, 9, false, "5"},
        {R"({"x": null})", 1.5, 7, -9, 9, false, "def"},
        {R"({"x": 99999999999999999999999})", 1e23, 7, -9, 9, false, "def"},
        {R"({"y": 5})", 1.5, 7, -9, 9, false, "def"},
    };
    // Range decides as well as kind. 3000000000 is above the int limit of 2147483647, so get_int
    // falls back to 7 while both 64-bit reads return it. The number with 23 digits is too big even
    // for uint64 and is held as a double, so get_dbl gives 1e23 and the integer reads give their
    // defaults.
    for (const auto& c : cases) {
        auto d = parsed(c.json);
        EXPECT_DOUBLE_EQ(d.get_dbl(text("/x"), 1.5), c.dbl) << c.json;
        EXPECT_EQ(d.get_int(text("/x"), 7), c.i) << c.json;
        EXPECT_EQ(d.get_int64(text("/x"), -9), c.i64) << c.json;
        EXPECT_EQ(d.get_uint64(text("/x"), 9), c.u64) << c.json;
        EXPECT_EQ(d.get_bool(text("/x"), false), c.b) << c.json;
        EXPECT_EQ(d.get_str(text("/x"), text("def")).str(), c.s) << c.json;
    }
}

TEST(JsonDoc, InvalidDocumentsAndPathsGiveDefaults) {
    json_qv::doc fresh;
    auto array_root = parsed("[1, 2, 3]");  // parses, but a document needs an object root
    auto good = parsed(R"({"a": {"b": 4}, "n": null, "a~b": 1, "c/d": 2})");
    EXPECT_FALSE(fresh.valid());
    EXPECT_FALSE(array_root.valid());
    EXPECT_TRUE(good.valid());
    // A document without an object root answers as if it were empty. The array does hold 1 at
    // index 0, yet get_int returns the default 7, and even the empty path, which names the root,
    // is not found.
    for (json_qv::doc* d : {&fresh, &array_root}) {
        EXPECT_EQ(d->get_int(text("/0"), 7), 7);
        EXPECT_FALSE(d->has_tag(text("")));
        EXPECT_TRUE(d->navigate(text("/0")).IsNull());
    }
    // Two of these lack the leading slash, and the third uses ~2, where only ~0 and ~1 are
    // escapes. Such a path finds nothing, and a write through it is refused instead of creating
    // something.
    const char* invalid_paths[] = {"a/b", "/a/~2", "a"};
    for (const char* p : invalid_paths) {
        EXPECT_EQ(good.get_int(text(p), 7), 7) << p;
        EXPECT_FALSE(good.has_tag(text(p))) << p;
        EXPECT_TRUE(good.navigate(text(p)).IsNull()) << p;
        EXPECT_FALSE(good.set_int(text(p), 1, true)) << p;
    }
    EXPECT_EQ(good.get_int(text("/a/b"), 7), 4);
    EXPECT_EQ(good.get_int(text("#/a/b"), 7), 4);  // the URI-fragment form
    // In a pointer ~0 stands for a tilde and ~1 for a slash, so these two reach the members "a~b"
    // and "c/d". An unescaped /c/d would look for d inside c.
    EXPECT_EQ(good.get_int(text("/a~0b"), 7), 1);
    EXPECT_EQ(good.get_int(text("/c~1d"), 7), 2);
    // A member holding null is there, but is no member value.
    EXPECT_TRUE(good.has_tag(text("/n")));
    EXPECT_FALSE(good.has_member(text("/n")));
    // is_null gives true for a null member and for a missing one alike, so a caller who must tell
    // them apart needs has_tag.
    EXPECT_TRUE(good.is_null(text("/n")));
    EXPECT_FALSE(good.has_tag(text("/missing")));
    EXPECT_TRUE(good.is_null(text("/missing")));
    // Writing into the shared null value never shows up in a later lookup.
    good.navigate(text("/missing")).SetInt(5);
    EXPECT_TRUE(good.navigate(text("/other")).IsNull());
}

// Writing into an empty document gives it an object root, which is what turns valid() true. The
// later steps build on the same document, so their order matters to the expected texts.
TEST(JsonDoc, WritesCreateTheirPath) {
    json_qv::doc d;
    EXPECT_TRUE(d.set_int(text("/a/b"), 5, true));
    EXPECT_TRUE(d.valid());
    text out;
    ASSERT_TRUE(d.export_dom(out, false));
    EXPECT_EQ(out.str(), R"({"a":{"b":5}})");
    // A value on the way that is no container becomes one.
    EXPECT_TRUE(d.set_int(text("/a"), 3, true));
    // /a holds the number 3 at this point, so the write has to replace it with an object before b
    // can be stored.
    EXPECT_TRUE(d.set_str(text("/a/b"), text("x"), true));
    // Writing index 2 of a new array fills indexes 0 and 1 with null. The "-" in the next path
    // means the place after the last element, so true lands at index 3.
    EXPECT_TRUE(d.set_int(text("/arr/2"), 9, true));
    EXPECT_TRUE(d.set_bool(text("/arr/-"), true, true));
    ASSERT_TRUE(d.export_dom(out, false));
    EXPECT_EQ(out.str(), R"({"a":{"b":"x"},"arr":[null,null,9,true]})");
    // The empty path names the root, and a number there would leave the document without its
    // object. The write is refused, and the export below shows the same text as before.
    EXPECT_FALSE(d.set_int(text(""), 1, true));
    ASSERT_TRUE(d.export_dom(out, false));
    EXPECT_EQ(out.str(), R"({"a":{"b":"x"},"arr":[null,null,9,true]})");

    // Stored numbers carry exactly the kinds their value fits.
    d.set_int(text("/n/neg"), -1, true);
    // 2 to the power 31 is one more than the largest int, so get_int below gives its default while
    // the 64-bit unsigned read returns the value.
    d.set_int64(text("/n/big"), int64_t(1) << 31, true);
    d.set_uint64(text("/n/huge"), std::numeric_limits<uint64_t>::max(), true);
    d.set_dbl(text("/n/d"), 5.0, true);
    EXPECT_EQ(d.get_int(text("/n/neg"), 0), -1);
    // A negative number does not wrap around when read as unsigned: -1 gives the default 0 and not
    // 18446744073709551615.
    EXPECT_EQ(d.get_uint64(text("/n/neg"), 0), 0u);
    EXPECT_EQ(d.get_int(text("/n/big"), 0), 0);
    EXPECT_EQ(d.get_uint64(text("/n/big"), 0), uint64_t(1) << 31);
    EXPECT_EQ(d.get_int64(text("/n/huge"), 0), 0);
    EXPECT_EQ(d.get_int(text("/n/d"), 0), 0);
    EXPECT_DOUBLE_EQ(d.get_dbl(text("/n/d"), 0), 5.0);

    // Text is copied with its full length; a read gives it up to the first NUL.
    d.set_str(text("/s"), text(std::string("ab\0cd", 5)), true);
    // The text above was built with an explicit length of 5, because a plain C string would have
    // ended at the NUL and stored two characters. The length is asked of the RapidJSON value
    // itself, since get_str cuts at the NUL.
    EXPECT_EQ(d.navigate(text("/s")).GetStringLength(), 5u);
    EXPECT_EQ(d.get_str(text("/s"), text()).str(), "ab");
}

TEST(JsonDoc, MalformedTextKeepsTheOldContent) {
    auto d = parsed(R"({"keep": 1})");
    // Besides empty, blank and cut-off text, the list holds forms that lenient parsers accept: a
    // trailing comma, NaN, a comment and single quotes. A second root after the first is refused
    // too.
    const char* bad[] = {"", "{", "{\"a\": 1,}", "{\"a\": NaN}", "{} {}", "  ", "{\"a\": 1} // c", "{'a': 1}"};
    for (const char* b : bad) {
        EXPECT_FALSE(d.parse(text(b), false, text())) << b;
        EXPECT_EQ(d.get_int(text("/keep"), 0), 1) << b;
    }
    // Blanks and line breaks around the root are allowed. A successful parse replaces the whole
    // content and does not merge, so /keep is gone afterwards.
    EXPECT_TRUE(d.parse(text(" {\"new\": 2} \n"), false, text()));
    EXPECT_EQ(d.get_int(text("/keep"), 0), 0);
    EXPECT_EQ(d.get_int(text("/new"), 0), 2);
}

// Doubles such as 0.1 + 0.2 are written with up to 17 digits; read back at a lower precision they would come back a
// unit off in the last place and creep further with every load and save.
TEST(JsonDoc, SavedDoublesReadBackExactly) {
    vlx_test::temp_dir dir;
    const text path((dir / "numbers.json").string());
    // The values sit where digits get lost most easily: 1.0000000000000002 is the next double
    // after 1, and 5e-324 is the smallest positive one.
    const double values[] = {0.1 + 0.2, 1.0000000000000002, 1.7976931318356126e308, 123.45678901234567, 5e-324};
    json_qv::doc d;
    ASSERT_TRUE(d.parse(text("{}"), false, text()));
    for (size_t i = 0; i < std::size(values); ++i)
        ASSERT_TRUE(d.set_dbl(text("/v" + std::to_string(i)), values[i], true));
    // Results are compared with the original values and by EXPECT_EQ, because EXPECT_DOUBLE_EQ
    // would let a difference of up to four units in the last place pass.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(d.save_file(path, text(), true));
        json_qv::doc back;
        ASSERT_TRUE(back.parse(path, true, text()));
        for (size_t i = 0; i < std::size(values); ++i)
            EXPECT_EQ(back.get_dbl(text("/v" + std::to_string(i)), 0), values[i]) << "round " << round << " v" << i;
        // The next round saves what this one read, so an error of one unit per round would add up.
        d = back;
    }
}

// Each number is what its text says: integers that fit 64 bits keep their kind, a zero stays zero whatever its
// exponent, and a number too small for a double is 0 with its sign.
TEST(JsonDoc, NumbersReadAsTheirTextSays) {
    auto d = parsed(R"({"z": 0e100, "nz": -0.0e-30, "tiny": 1e-400, "ntiny": -1e-400, "x": 0.30000000000000007,
                        "i": -9223372036854775808, "u": 18446744073709551615, "past_u": 18446744073709551616,
                        "n": -0, "small": 7})");
    EXPECT_EQ(d.get_dbl(text("/z"), 1), 0.0);
    // Negative zero compares equal to 0.0, so the sign can be seen only through signbit.
    EXPECT_TRUE(std::signbit(d.get_dbl(text("/nz"), 1)));
    EXPECT_EQ(d.get_dbl(text("/tiny"), 1), 0.0);
    EXPECT_EQ(d.get_dbl(text("/nz"), 1), 0.0);
    EXPECT_TRUE(std::signbit(d.get_dbl(text("/ntiny"), 1)));
    // The text 0.30000000000000007 is not the usual spelling of 0.1 + 0.2, but that is the double
    // nearest to it. The next double is about 0.3000000000000001, and the midpoint between the
    // two, about 0.300000000000000072, lies just above the text. Correct rounding must therefore
    // go down.
    EXPECT_EQ(d.get_dbl(text("/x"), 0), 0.1 + 0.2);
    EXPECT_EQ(d.get_int64(text("/i"), 0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(d.get_uint64(text("/u"), 0), std::numeric_limits<uint64_t>::max());
    // This is 2 to the power 64, one past the largest uint64, so it is held as a double, which can
    // represent this power of two exactly.
    EXPECT_EQ(d.get_dbl(text("/past_u"), 0), 18446744073709551616.0);
    // A -0 without fraction or exponent counts as the integer 0, so the int read returns 0 and not
    // the default 1.
    EXPECT_EQ(d.get_int(text("/n"), 1), 0);
    EXPECT_EQ(d.get_int(text("/small"), 0), 7);
    EXPECT_EQ(d.get_uint64(text("/small"), 0), 7u);
}

// RapidJSON alone would read these as infinities, and the document could then never be exported or saved.
TEST(JsonDoc, NumbersBeyondTheRangeOfADoubleAreRefused) {
    auto d = parsed(R"({"keep": 1})");
    // The first number is just above the largest double, about 1.7976931348623157e308. The second
    // text hides a negative one in an array inside an object, so a check of top-level or positive
    // numbers alone would miss it.
    const char* too_big[] = {R"({"a": 1.7976931863432517e308})", R"({"a": {"b": [1, -1.8e308]}})",
                             R"({"a": 2e308})"};
    for (const char* b : too_big) {
        EXPECT_FALSE(d.parse(text(b), false, text())) << b;
        EXPECT_EQ(d.get_int(text("/keep"), 0), 1) << b;
    }
    // The largest double and the smallest positive one are still in range, and a document holding
    // them can be exported.
    ASSERT_TRUE(d.parse(text(R"({"max": 1.7976931348623157e308, "tiny": 5e-324})"), false, text()));
    EXPECT_EQ(d.get_dbl(text("/max"), 0), 1.7976931348623157e308);
    text out;
    EXPECT_TRUE(d.export_dom(out, false));
}

TEST(JsonDoc, FilesRoundTripAndRememberTheSource) {
    vlx_test::temp_dir dir;
    const std::string path = (dir / "config.json").string();
    json_qv::doc d;
    // The parse fails, yet the path is remembered. The save with an empty path further down
    // depends on that.
    EXPECT_FALSE(d.parse(text(path), true, text()));  // missing file
    EXPECT_FALSE(d.save_file(text(), text(), true));  // not valid: nothing written
    EXPECT_FALSE(fs::exists(path));
    // The first write makes the document valid, which is what allows the save after it.
    ASSERT_TRUE(d.set_int(text("/Web/port"), 8743, true));
    ASSERT_TRUE(d.save_file(text(), text(), true));  // the remembered path
    EXPECT_EQ(slurp(path), "{\n    \"Web\": {\n        \"port\": 8743\n    }\n}");

    json_qv::doc back;
    ASSERT_TRUE(back.parse(text(path), true, text()));
    EXPECT_EQ(back.get_int(text("/Web/port"), 0), 8743);

    // A malformed file is refused and the document keeps what it had.
    std::ofstream(dir / "broken.json") << "{\"Web\": {\"port\": 1";
    EXPECT_FALSE(back.parse(text((dir / "broken.json").string()), true, text()));
    EXPECT_EQ(back.get_int(text("/Web/port"), 0), 8743);
    // The path is remembered even when the file is refused, so the content now comes from
    // config.json while the source is broken.json.
    EXPECT_EQ(back.source_path().str(), (dir / "broken.json").string());
    std::ofstream(dir / "empty.json") << "";
    EXPECT_FALSE(back.parse(text((dir / "empty.json").string()), true, text()));

    // Saving elsewhere leaves the remembered path alone; the compact form has no blank or line break.
    ASSERT_TRUE(d.save_file(text((dir / "copy.json").string()), text(), false));
    EXPECT_EQ(slurp(dir / "copy.json"), R"({"Web":{"port":8743}})");
    EXPECT_EQ(d.source_path().str(), path);
}

TEST(JsonDoc, NaNCannotBeExportedOrSaved) {
    vlx_test::temp_dir dir;
    json_qv::doc d;
    d.set_int(text("/a"), 1, true);
    ASSERT_TRUE(d.save_file(text((dir / "n.json").string()), text(), true));
    const std::string before = slurp(dir / "n.json");
    // The setter takes NaN without complaint; the refusal comes at export or save, as JSON has no
    // text for it.
    d.set_dbl(text("/x"), std::nan(""), true);
    text out("unchanged");
    EXPECT_FALSE(d.export_dom(out, false));
    // The output argument is written only on success, so the caller's old text is still there
    // after a failure.
    EXPECT_EQ(out.str(), "unchanged");
    EXPECT_FALSE(d.save_file(text((dir / "n.json").string()), text(), true));
    EXPECT_EQ(slurp(dir / "n.json"), before);  // the old file stays whole
    d.set_dbl(text("/x"), std::numeric_limits<double>::infinity(), true);
    EXPECT_FALSE(d.export_dom(out, true));
}

TEST(JsonDoc, PrettyExportIndentsByFour) {
    auto d = parsed(R"({"a": [1, 2]})");
    text out;
    ASSERT_TRUE(d.export_dom(out, true));
    EXPECT_EQ(out.str(), "{\n    \"a\": [\n        1,\n        2\n    ]\n}");
}

TEST(JsonDoc, EncipheredDocumentWithWrongKeyIsRefused) {
    vlx_test::temp_dir dir;
    const std::string path = (dir / "keys.json").string();
    json_qv::doc d;
    d.set_str(text("/token"), text("secret"), true);
    ASSERT_TRUE(d.save_file(text(path), text("right key"), true));
    // Never stored in the clear, and never readable with another key.
    EXPECT_EQ(slurp(path).find("secret"), std::string::npos);
    json_qv::doc wrong;
    EXPECT_FALSE(wrong.parse(text(path), true, text("wrong key")));
    // The document was empty before the refused parse and stays so; nothing of the wrongly
    // deciphered text gets in.
    EXPECT_FALSE(wrong.valid());
    json_qv::doc plain;
    EXPECT_FALSE(plain.parse(text(path), true, text()));  // the cipher text is no JSON
    json_qv::doc right;
    ASSERT_TRUE(right.parse(text(path), true, text("right key")));
    EXPECT_EQ(right.get_str(text("/token"), text()).str(), "secret");
    // Saving back to the remembered path keeps it enciphered.
    right.set_str(text("/token"), text("changed"), true);
    ASSERT_TRUE(right.save_file(text(), text("right key"), false));
    json_qv::doc again;
    ASSERT_TRUE(again.parse(text(path), true, text("right key")));
    EXPECT_EQ(again.get_str(text("/token"), text()).str(), "changed");
}

TEST(JsonDoc, EraseKeepsOrder) {
    auto d = parsed(R"({"a": 1, "b": {"c": 2}, "d": 3, "arr": [1, 2, 3]})");
    EXPECT_TRUE(d.erase(text("/a")));
    // Removing element 0 moves the others down, so the array becomes [2,3], and index 7 below is
    // past its end.
    EXPECT_TRUE(d.erase(text("/arr/0")));
    // These three are refused: a path whose parent is missing, the root itself, and an index
    // beyond the end.
    EXPECT_FALSE(d.erase(text("/x/y")));
    EXPECT_FALSE(d.erase(text("")));
    EXPECT_FALSE(d.erase(text("/arr/7")));
    text out;
    d.export_dom(out, false);
    // The order b, d, arr shows that the later members close up behind the erased one. RapidJSON's
    // RemoveMember would move the last member into the gap and put arr first.
    EXPECT_EQ(out.str(), R"({"b":{"c":2},"d":3,"arr":[2,3]})");
}

TEST(JsonDoc, TreeEditsAndCopies) {
    auto a = parsed(R"({"node_a": "x"})");
    auto b = parsed(R"({"cnode_a": "y"})");
    // The content of b is moved under the new name, not copied, which leaves b without a root.
    EXPECT_TRUE(a.add_doc(text("user"), &b));
    EXPECT_FALSE(b.valid());
    EXPECT_EQ(a.get_str(text("/user/cnode_a"), text()).str(), "y");
    // The name "user" is already taken, so the node is refused and the existing one stays, as the
    // full text below shows.
    EXPECT_FALSE(a.add_node(text("user"), text("{\"z\": 1}"), true));
    EXPECT_FALSE(a.add_node(text("bad"), text("{"), false));
    // A fragment may be an array, although a whole document needs an object as its root.
    EXPECT_TRUE(a.add_node(text("node"), text("[1, {\"k\": true}]"), true));
    EXPECT_TRUE(a.get_bool(text("/node/1/k"), false));
    // A well-formed path that leads nowhere comes back as its own text, whereas "arr", which is no
    // pointer, gives the default. The empty path writes out the whole document in compact form.
    EXPECT_EQ(a.to_str(text("/arr"), text("def")).str(), "/arr");
    EXPECT_EQ(a.to_str(text("arr"), text("def")).str(), "def");
    EXPECT_EQ(a.to_str(text(""), text()).str(), R"({"node_a":"x","user":{"cnode_a":"y"},"node":[1,{"k":true}]})");

    // The copy has its own tree, so the later change to a does not reach it.
    json_qv::doc copy(a);
    a.set_str(text("/node_a"), text("changed"), true);
    EXPECT_EQ(copy.get_str(text("/node_a"), text()).str(), "x");
    json_qv::doc assigned;
    assigned = copy;
    EXPECT_EQ(assigned.get_str(text("/user/cnode_a"), text()).str(), "y");
}

TEST(JsonDoc, ValueFunctions) {
    auto d = parsed(R"({"port": 5, "name": "n", "dbl": 1.5, "nul": null, "flag": true})");
    const rapidjson::Value& root = d;
    EXPECT_EQ(json_qv::doc::sub_val_int(root, "port", 0), 5);
    EXPECT_EQ(json_qv::doc::sub_val_dbl(root, "port", 0.5), 0.5);
    EXPECT_EQ(json_qv::doc::sub_val_str(root, "name", text()).str(), "n");
    EXPECT_TRUE(json_qv::doc::sub_val_a(root, "nul").IsNull());
    // Looking for a member inside a number gives a null value, where RapidJSON's own FindMember
    // would assert on anything but an object.
    EXPECT_TRUE(json_qv::doc::sub_val_a(root["port"], "x").IsNull());
    const auto& port_member = *root.FindMember("port");
    // The comparison ignores case and covers only the length of the member's name: "portable"
    // starts with "port" and matches, while "po" is too short. A null member does not match even
    // its exact name.
    EXPECT_TRUE(json_qv::doc::node_match(port_member, "Port"));
    EXPECT_TRUE(json_qv::doc::node_match(port_member, "portable"));
    EXPECT_FALSE(json_qv::doc::node_match(port_member, "po"));
    EXPECT_FALSE(json_qv::doc::node_match(*root.FindMember("nul"), "nul"));
    rapidjson::Value& mroot = d;
    EXPECT_TRUE(json_qv::doc::sub_set_int(mroot, d.GetAllocator(), "port", 6));
    EXPECT_FALSE(json_qv::doc::sub_set_int(mroot, d.GetAllocator(), "name", 6));     // another kind
    EXPECT_FALSE(json_qv::doc::sub_set_bool(mroot, d.GetAllocator(), "new", true));  // never added
    EXPECT_TRUE(json_qv::doc::sub_set_str_a(mroot, d.GetAllocator(), "name", text("m")));
    EXPECT_EQ(d.get_int(text("/port"), 0), 6);
    EXPECT_EQ(d.get_str(text("/name"), text()).str(), "m");
    EXPECT_FALSE(d.has_tag(text("/new")));
}

// Paths are walked without building a pointer; every one must lead where the pointer leads.
TEST(JsonDoc, PathsLeadWhereAPointerLeads) {
    json_qv::doc d = parsed(
        R"({"a":{"b":[10,{"c":true},30],"":{"x":1},"0":"zero","d/e":2,"t~n":3},"n":null,"s":"text",)"
        R"("arr":[[1,2],[3]],"big":{"10":"ten"}})");
    // The list aims at the places where a hand-written walk can go wrong. 01 is no array index
    // because of its leading zero, "-" names the element after the last, and 4294967296 does not
    // fit a 32-bit index. In /a/0 and /big/10 the digits are member names, and /a/ leads to the
    // member with an empty name.
    const char* paths[] = {"",       "/a",     "/a/b",    "/a/b/0",   "/a/b/1/c", "/a/b/2",  "/a/b/3",  "/a/b/01",
                           "/a/b/-", "/a/b/x", "/a/",     "/a//x",    "/a/0",     "/a/d~1e", "/a/t~0n", "/a/d/e",
                           "/n",     "/n/x",   "/s/0",    "/arr/0/1", "/arr/1/0", "/arr/1/1", "/big/10", "a",
                           "/zz",    "/a/b/1/c/d", "#/s", "/arr/4294967296"};
    for (const char* p : paths) {
        const rapidjson::Pointer pointer(p);
        // Get asserts on a pointer that failed to parse, so validity is asked first and such a
        // path counts as leading nowhere.
        const rapidjson::Value* want = pointer.IsValid() ? pointer.Get(static_cast<rapidjson::Value&>(d)) : nullptr;
        EXPECT_EQ(d.has_tag(text(p)), want != nullptr) << p;
        if (want) {
            // The addresses are compared, not the values, so an equal value elsewhere in the tree
            // would not pass.
            EXPECT_EQ(&d.navigate(text(p)), want) << p;
        }
    }
}
