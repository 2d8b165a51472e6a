// The string class's and the JSON document's self-checks, run in a fresh current folder because they read and
// write fixed file names there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "liball/std/gtstring_selfcheck.h"
#include "liball/std/json_qv.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_cwd.h"

namespace {

using text = gtstring<char>;

using vlx_test::slurp;

}  // namespace

// The routine looks for a file by a fixed name in the current folder, so the first run needs an
// empty folder and the second runs after the file has been written.
TEST(SelfCheck, StringProtocolGoesToTheStreamAndToStandardOutput) {
    vlx_test::temp_cwd here;
    std::ostringstream out;
    out << "before|";
    testing::internal::CaptureStdout();
    EXPECT_EQ(gtstring_test(out), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string protocol = out.str();
    EXPECT_EQ(printed, protocol);  // the whole stream, what it held before included
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(protocol.rfind("before|This is an ANSI run\n", 0), 0u);
    for (const char* line : {"ctor from int 17=17\n", "\nfind=13", "ctor from bool false=0\n",
                             "ctor from ulong long 65464654654654=65464654654654\n", "\nx==x?1",
                             "gtsa from const char* i am a char pointer\n", "\nb.cmpi.B=0"})
        EXPECT_NE(protocol.find(line), std::string::npos) << line;
    EXPECT_EQ(__gtcharzero, 'x');

    // With the file present, its content replaces the work string in the protocol.
    std::ofstream("delbinarystuff.pl") << "FILE-CONTENT";
    // The temporary ofstream above closes at the end of its statement, so the content is written
    // out before the second run reads it.
    std::ostringstream again;
    testing::internal::CaptureStdout();
    gtstring_test(again);
    // The text is not needed, but the capture has to be ended to give standard output back.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(again.str().find("\nhash[FILE-CONTENT] ="), std::string::npos);

    EXPECT_EQ(gtstring_param_test_a("x"), 0);
}

// Most routines here save a file that a new document then parses, so the checks see what was
// written and not what was held in memory. The steps share one folder, and some depend on files
// left by earlier ones.
TEST(SelfCheck, JsonRoutinesWriteTheirDocuments) {
    vlx_test::temp_cwd here;
    text result("untouched");
    EXPECT_TRUE(json_qv::doc::test_write(result, "", 3, {}));
    // The marker text shows that test_write succeeded here without assigning to result.
    EXPECT_EQ(result.str(), "untouched");

    EXPECT_TRUE(json_qv::doc::test_parse(result, "", 0, {}));
    EXPECT_EQ(result.str().rfind("-perf", 0), 0u);
    EXPECT_TRUE(json_qv::doc::test_parse(result, "", 2, {}));
    EXPECT_FALSE(json_qv::doc::test_parse(result, "{", 1, {}));
    EXPECT_EQ(json_qv::__json_example.size(), 964u);
    EXPECT_EQ(json_qv::__json_example2.size(), 63u);

    // The count of 2 gives two top-level nodes and two children, both numbered from 0. That is why
    // /node2 must be absent below.
    ASSERT_TRUE(json_qv::doc::test_create_and_save(result, 2, "created.json", {}, ""));
    json_qv::doc created;
    ASSERT_TRUE(created.parse("created.json", true, ""));
    EXPECT_EQ(created.get_str("/node0", "").str(), "val_0");
    EXPECT_EQ(created.get_str("/node1", "").str(), "val_1");
    EXPECT_EQ(created.get_str("/node_parent/node_child0", "").str(), "valc_0");
    EXPECT_EQ(created.get_str("/node_parent/node_child1", "").str(), "valc_1");
    EXPECT_FALSE(created.has_tag("/node2"));

    // Enciphered with the routine's key, then read, changed and saved again by test_access.
    ASSERT_TRUE(json_qv::doc::test_create_and_save(result, 1, "keyed.json", {}, "k"));
    json_qv::doc keyed;
    // Without the key the parse fails, and the same document object can then be parsed again with
    // the key.
    EXPECT_FALSE(keyed.parse("keyed.json", true, ""));
    EXPECT_TRUE(keyed.parse("keyed.json", true, "k"));
    // Works on the plain created.json from the step above. The new paths are added while /node0
    // keeps its value, so this has to run after the file was created.
    ASSERT_TRUE(json_qv::doc::test_access(result, 2, "created.json", {}, ""));
    json_qv::doc accessed;
    ASSERT_TRUE(accessed.parse("created.json", true, ""));
    EXPECT_EQ(accessed.get_str("/a/b/c", "").str(), "xval");
    EXPECT_EQ(accessed.get_str("/node0", "").str(), "val_0");
    // The default has size 0, so a missing path cannot pass as the expected 57 characters.
    EXPECT_EQ(accessed.get_str("/x/b/c/z/y/asdasd/jjj", "").size(), 57u);

    EXPECT_TRUE(json_qv::doc::test_invalid_access(result, 3, {}));
    EXPECT_TRUE(json_qv::doc::test_iterate_doc(result, 3, "", {}));
    json_qv::doc probe;
    EXPECT_TRUE(probe.navigate("nowhere").IsNull());

    ASSERT_TRUE(json_qv::doc::test_insert_doc(result, 0, "inserted.json", {}));
    json_qv::doc inserted;
    ASSERT_TRUE(inserted.parse("inserted.json", true, ""));
    EXPECT_EQ(inserted.get_str("/node_a", "").str(), "val_node_a");
    EXPECT_EQ(inserted.get_str("/node_b", "").str(), "val_node_b");
    EXPECT_EQ(inserted.get_str("/user/cnode_a", "").str(), "val_cnode_a");
    EXPECT_EQ(inserted.get_str("/user/cnode_b", "").str(), "val_cnode_b");

    // Leaves two files behind: the named document and test_dumnp.txt, which holds just the path
    // "/arr".
    ASSERT_TRUE(json_qv::doc::test_writer(result, 1, "writer.json", {}));
    EXPECT_EQ(slurp("test_dumnp.txt"), "/arr");
    json_qv::doc written;
    ASSERT_TRUE(written.parse("writer.json", true, ""));
    EXPECT_EQ(written.get_str("/top_node/key_9", "").str(), "val_9");
    // The defaults here, -1 and true, differ from the expected 4 and false, so a missing element
    // fails the check.
    EXPECT_EQ(written.get_int("/arr/4/type", -1), 4);
    EXPECT_FALSE(written.get_bool("/arr/4/valid", true));
    EXPECT_TRUE(written.has_tag("/node_a/node_b"));
    EXPECT_NE(slurp("writer.json").find("\n    "), std::string::npos);  // pretty, indented by 4

    // Has to come before the call with 3, which does write test_msg.json. In the other order the
    // file would already exist.
    EXPECT_TRUE(json_qv::doc::test_misc(result, 0, "", {}));
    EXPECT_FALSE(std::filesystem::exists("test_msg.json"));
    EXPECT_TRUE(json_qv::doc::test_misc(result, 3, "", {}));
    json_qv::doc misc;
    ASSERT_TRUE(misc.parse("test_msg.json", true, ""));
    EXPECT_EQ(misc.get_int("/key2", 0), 1234565);
    EXPECT_EQ(misc.get_str("/key17", "").size(), 177u);
}
