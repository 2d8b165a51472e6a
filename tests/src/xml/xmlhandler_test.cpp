// The XML handler: files plain and encrypted, result codes, paths and typed values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "src/xml/xmlhandler.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) { return vlx_test::slurp(path); }

// Binary mode keeps the bytes as given, and the stream is closed on return, so the file is
// complete before a test loads it.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

const char* kDoc = "<cfg><user name='ann' id='7'>Ann &amp; Bob</user><limits max='10'/></cfg>";

TEST(XmlHandler, EncryptedFilesRoundTripWithKeysOfEveryLength) {
    vlx_test::temp_dir dir;
    // Rijndael takes keys of 16, 24 or 32 bytes; these lengths lie below, at, between and above
    // those sizes, so the handler has to fit a key of any length to one of them.
    for (int n : {3, 16, 20, 24, 40}) {
        std::string key(static_cast<size_t>(n), 'k');
        // The first letter depends on the length, for example d for 3 and q for 16, so no key is
        // merely the start of a longer one.
        key[0] = static_cast<char>('a' + n % 26);
        std::string file = (dir / ("enc" + std::to_string(n) + ".xml")).string();
        {
            // The writer is gone before the file is read, so the reader below has nothing but the
            // file and the key to work from.
            qv_xml_handler writer;
            xml_string error;
            ASSERT_EQ(writer.LoadFromString(xml_string(kDoc), error, nullptr), 0) << error.c_str();
            ASSERT_TRUE(writer.Save(xml_string(file), error, key.c_str())) << error.c_str();
        }
        std::string bytes = ReadAll(file);
        // The cipher works in blocks of 16 bytes, so the file is a whole number of them.
        EXPECT_EQ(bytes.size() % 16, 0u);
        EXPECT_EQ(bytes.find("<cfg>"), std::string::npos);  // no plain text on disk

        qv_xml_handler reader;
        xml_string error;
        ASSERT_EQ(reader.Load(xml_string(file), error, key.c_str()), 0) << n << ": " << error.c_str();
        // A null start element means the path is looked up from the root. The default of ? differs
        // from the expected text, so a failed lookup could not pass unnoticed.
        EXPECT_EQ(reader.GetValue(xml_string("user"), xml_string(""), nullptr, xml_string("?"), 0).str(), "Ann & Bob");
        EXPECT_EQ(reader.GetInt(xml_string("limits"), xml_string("max"), nullptr, 0, xml_string("0")), 10);

        // The wrong key does not give the document back.
        qv_xml_handler wrong;
        // Only failure is required, not a particular code, because what the wrong key makes of the
        // bytes is not fixed here.
        EXPECT_NE(wrong.Load(xml_string(file), error, "not the key"), 0);
        EXPECT_FALSE(wrong.HasDoc());
    }
}

TEST(XmlHandler, MissingEmptyAndGarbledFiles) {
    vlx_test::temp_dir dir;
    std::string missing = (dir / "missing.xml").string();
    std::string empty = (dir / "empty.xml").string();
    std::string garbled = (dir / "garbled.xml").string();
    WriteAll(empty, "");
    WriteAll(garbled, "<a><b></a>");
    qv_xml_handler h;
    xml_string error;
    // Passing a key selects the route for encrypted files, which has its own messages. A missing
    // file gives -5 on both routes, and content that does not parse gives -4.
    EXPECT_EQ(h.Load(xml_string(missing), error, nullptr), -5);
    EXPECT_EQ(error.str(), "failed to open file <" + missing + "> : No such file or directory");
    EXPECT_EQ(h.Load(xml_string(missing), error, "key"), -5);
    EXPECT_EQ(error.str(), "error loading file <" + missing + ">: No such file or directory");
    // An empty file differs by route: with a key it counts as a load failure, -5, while without
    // one the empty text goes to the parser and fails there with -4.
    EXPECT_EQ(h.Load(xml_string(empty), error, "key"), -5);
    EXPECT_EQ(error.str(), "warning empty file loaded <" + empty + ">");
    EXPECT_EQ(h.Load(xml_string(empty), error, nullptr), -4);
    EXPECT_EQ(h.Load(xml_string(garbled), error, nullptr), -4);
    // The text is ten characters long and the end tag does not match the open b, which is reported
    // at its closing bracket, column 10.
    EXPECT_EQ(error.str(), "error parsing text file <" + garbled + "> : syntax error in file <" + garbled +
                               "> at line(1), column(10)");
    EXPECT_EQ(h.Load(xml_string(garbled), error, "key"), -4);
    // Deciphering plain text gives arbitrary bytes, so the position of the error is left out and
    // only the start of the message is compared.
    EXPECT_EQ(error.str().rfind("error parsing binary file <" + garbled + "> : syntax error in file at line(", 0), 0u);
    EXPECT_FALSE(h.HasDoc());
    // Failed loads leave the handler usable: the same object takes a document afterwards.
    EXPECT_EQ(h.LoadFromString(xml_string("<a/>"), error, nullptr), 0);
    EXPECT_TRUE(h.HasDoc());
}

TEST(XmlHandler, FileNamesAreTrimmedAndSavesReplaceAtomically) {
    vlx_test::temp_dir dir;
    std::string file = (dir / "plain.xml").string();
    WriteAll(file, "<?xml version=\"1.0\"?><r><v>caf\xC3\xA9</v></r>");
    qv_xml_handler h;
    xml_string error;
    // The spaces in front and the line end behind are removed before the file is opened, and the
    // trimmed name is the one kept for later saves.
    ASSERT_EQ(h.Load(xml_string("  " + file + "\r\n"), error, nullptr), 0);
    EXPECT_EQ(h.GetFileName().str(), file);
    EXPECT_EQ(h.GetValue(xml_string("v"), xml_string(), nullptr, xml_string(), 0).str(), "caf");  // high bytes dropped
    // With no start element and the create flag at 0 the call can still change v, because v
    // already exists.
    h.SetStr(xml_string("new"), xml_string("v"), xml_string(), nullptr, 0, 0);
    EXPECT_TRUE(h.IsChanged());
    // An empty name saves to the file that was loaded. A successful save also clears the changed
    // flag.
    ASSERT_TRUE(h.Save(xml_string(), error, nullptr));
    EXPECT_FALSE(h.IsChanged());
    EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <v>new</v>\n</r>");

    // A save that cannot be written reports it and leaves no partial file.
    std::string nowhere = (dir / "no_such_folder" / "x.xml").string();
    // The folder does not exist, so the write must fail, and the check after it shows that the
    // file saved earlier is untouched.
    EXPECT_FALSE(h.Save(xml_string(nowhere), error, nullptr));
    EXPECT_EQ(error.str(), "couldn't save xml file <" + nowhere + ">");
    EXPECT_EQ(ReadAll(file), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <v>new</v>\n</r>");
}

TEST(XmlHandler, CleanUpKeepsAnEncryptedDocumentEncrypted) {
    vlx_test::temp_dir dir;
    std::string file = (dir / "secret.xml").string();
    {
        qv_xml_handler h;
        xml_string error;
        h.CreateDoc(xml_string("root"));
        // The root is passed as start and the create flag is 1, because the new document has no
        // password element yet.
        ASSERT_TRUE(h.SetStr(xml_string("s3cret"), xml_string("password"), xml_string(), h.GetRoot(), 0, 1));
        ASSERT_TRUE(h.Save(xml_string(file), error, "file key"));
    }
    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(h.Load(xml_string(file), error, "file key"), 0);
    ASSERT_TRUE(h.SetStr(xml_string("changed"), xml_string("password"), xml_string(), nullptr, 0, 0));
    // No key is passed here. CleanUp has to use the name and the key kept from Load, otherwise the
    // changed password would reach the disk as plain text.
    ASSERT_TRUE(h.CleanUp(xml_string(), error));
    EXPECT_FALSE(h.HasDoc());
    EXPECT_EQ(ReadAll(file).find("changed"), std::string::npos);
    qv_xml_handler again;
    // Loading with the first key shows that the file was really rewritten under it, not just left
    // without the new value.
    ASSERT_EQ(again.Load(xml_string(file), error, "file key"), 0);
    EXPECT_EQ(again.get_elem_value(xml_string("password"), xml_string(), 0).str(), "changed");

    // "#" drops without writing; no file name at all drops and succeeds.
    EXPECT_TRUE(again.CleanUp(xml_string("#"), error));
    qv_xml_handler nameless;
    nameless.CreateDoc(xml_string("r"));
    EXPECT_TRUE(nameless.CleanUp(xml_string(), error));
    EXPECT_FALSE(nameless.HasDoc());
}

TEST(XmlHandler, TypedValues) {
    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(
        h.LoadFromString(xml_string("<r><a t='yes' f='no' e='' c='10,20' d='1,2,3'/><n>-12.5</n></r>"), error, nullptr),
        0);
    const xml_string none;
    auto bol = [&](const char* attrib, bool dflt) {
        return h.GetBol(xml_string("a"), xml_string(attrib), nullptr, 0, dflt);
    };
    EXPECT_TRUE(bol("t", false));
    EXPECT_FALSE(bol("f", true));
    // An attribute that is present but empty reads as false; the default applies only when the
    // attribute is missing.
    EXPECT_FALSE(bol("e", true));
    EXPECT_TRUE(bol("missing", true));
    // The parts are weighted 1, 256 and 65536, and a missing third part counts as 0, so 10,20 is
    // 10 + 5120 = 5130.
    EXPECT_EQ(h.GetClr(xml_string("a"), xml_string("c"), nullptr, 0, 99), 10u + 20u * 256u);
    // 1 + 2 * 256 + 3 * 65536 = 197121, the number SetClr turns back into 1,2,3 below.
    EXPECT_EQ(h.GetClr(xml_string("a"), xml_string("d"), nullptr, 0, 99), 197121u);
    // Unlike GetBol, GetClr falls back to its default for an empty attribute.
    EXPECT_EQ(h.GetClr(xml_string("a"), xml_string("e"), nullptr, 0, 99), 99u);
    EXPECT_DOUBLE_EQ(h.GetDbl(xml_string("n"), none, nullptr, 0, xml_string("0")), -12.5);
    // The fraction is cut off towards zero, so -12.5 gives -12 and not -13.
    EXPECT_EQ(h.GetInt(xml_string("n"), none, nullptr, 0, xml_string("0")), -12);
    // The last argument of 1 asks for upper case.
    EXPECT_EQ(h.GetStr(xml_string("a"), xml_string("t"), nullptr, 0, none, 1).str(), "YES");

    EXPECT_TRUE(h.SetClr(197121u, xml_string("x/y"), xml_string("clr"), nullptr, 0, 1) ==
                false);  // no start: no create
    xml::Element* root = h.GetRoot();
    // With the create flag at 0 a missing path makes the call fail, and no part of the path is
    // left in the tree.
    EXPECT_FALSE(h.SetInt(5, xml_string("x/y"), none, root, 0, 0));
    EXPECT_TRUE(h.GetRoot()->GetElement("x").IsNull());
    // With a start element and the flag at 1 each missing step is made, first x and then y inside
    // it, before the attribute is set.
    EXPECT_TRUE(h.SetClr(197121u, xml_string("x/y"), xml_string("clr"), root, 0, 1));
    EXPECT_EQ(root->GetElement("x/y").GetAttribute("clr").GetValue(), "1,2,3");
    EXPECT_TRUE(h.SetDbl(1.5, xml_string("x/y"), none, root, 0, 1));
    // A double is stored with six decimals, so 1.5 does not come back as it was typed.
    EXPECT_EQ(h.GetElemStrVal(xml_string("x/y"), nullptr, 0, none).str(), "1.500000");
    // The number is below the 32-bit minimum of -2147483648, so it would be damaged if it passed
    // through an int on the way in or out.
    EXPECT_TRUE(h.SetInt64(-9000000000LL, xml_string("/big//"), none, root, 0, 1));  // empty names passed over
    EXPECT_EQ(h.GetInt64(xml_string("big"), none, nullptr, 0, none), -9000000000LL);
    // With no path and an index of -1, the call that passes the root and the one that passes null
    // reach the same element.
    EXPECT_TRUE(h.SetBol(true, none, xml_string("flag"), root, -1, 1));
    EXPECT_TRUE(h.GetBol(none, xml_string("flag"), nullptr, -1, false));
}

TEST(XmlHandler, IdsListsAndCopies) {
    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(h.LoadFromString(xml_string("<r><item id='3' v='x'/><Item/><ITEM id='abc' ld='0'/><other/></r>"), error,
                               nullptr),
              0);
    xml::Element* root = h.GetRoot();
    std::vector<xml::Element*> list;
    // Names are matched without regard to case, so item, Item and ITEM all count.
    EXPECT_EQ(h.GetElementVector(list, root, xml_string("item")), 3);
    // An empty name takes every child. The result is the size of the list and not the number just
    // found: 3 from before and 4 now make 7.
    EXPECT_EQ(h.GetElementVector(list, root, xml_string()), 7);  // appended to what was there
    EXPECT_EQ(h.GetId(&root->GetElement(0)), 3);
    // A missing id reads as 0, which is also why GetIdChild finds this element when asked for 0.
    EXPECT_EQ(h.GetId(&root->GetElement(1)), 0);
    // The element has no text; the x comes from its v attribute.
    EXPECT_EQ(h.GetStrVal(&root->GetElement(0)).str(), "x");
    EXPECT_EQ(qv_xml_handler::GetIdChild(root, 0), &root->GetElement(1));
    EXPECT_EQ(qv_xml_handler::GetSIdChild(root, xml_string("abc")), &root->GetElement(2));
    EXPECT_EQ(qv_xml_handler::GetIdChild(nullptr, 0), nullptr);
    // An ld of 0 forbids loading, a missing ld allows it, and a null element cannot be loaded.
    EXPECT_FALSE(h.CanLoad(&root->GetElement(2)));
    EXPECT_TRUE(h.CanLoad(&root->GetElement(0)));
    EXPECT_FALSE(h.CanLoad(nullptr));

    xml::Element& target = root->GetElement("other");
    // The target comes first. It takes over the attributes of the source but keeps its own name,
    // as the snapshot shows.
    qv_xml_handler::Copy(&target, &root->GetElement(0));
    EXPECT_EQ(target.GetAttribute("v").GetValue(), "x");
    xml_string snapshot;
    qv_xml_handler::GetSnapshot(snapshot, &target);
    EXPECT_EQ(snapshot.str(), "<other id=\"3\" v=\"x\"/>");
}

TEST(XmlHandler, EncryptedElementsInMemory) {
    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(h.LoadFromString(xml_string("<r><s>top secret</s><v/></r>"), error, nullptr), 0);
    xml::Element* s = h.EncryptElem(xml_string("s"), "k", nullptr, 0);
    ASSERT_TRUE(qv_xml_handler::IsValid(s));
    // The cipher is kept in a CDATA section in place of the plain text.
    EXPECT_FALSE(s->GetCData(0).IsNull());
    EXPECT_NE(s->GetValue(), "top secret");
    // Decrypting works on the same element, so s stays usable; the plain text returns and the
    // CDATA section is gone.
    h.DecryptElem(xml_string("s"), "k", nullptr, 0);
    EXPECT_EQ(s->GetValue(), "top secret");
    EXPECT_TRUE(s->GetCData(0).IsNull());

    EXPECT_TRUE(h.EncryptElemValue(xml_string("pin"), xml_string("v"), "k", nullptr, 0));
    EXPECT_FALSE(h.GetRoot()->GetElement("v").GetCData(0).IsNull());
    // EncryptElemValue does not create elements, so an unknown path gives false.
    EXPECT_FALSE(h.EncryptElemValue(xml_string("pin"), xml_string("none"), "k", nullptr, 0));

    // A value enciphered into an element's text comes back through DecryptElemValue.
    ASSERT_TRUE(h.SetStrEncrypt(xml_string("abc"), xml_string("t"), xml_string(), h.GetRoot(), 0, xml_string("k"), 1));
    std::string stored = h.GetRoot()->GetElement("t").GetValue();
    EXPECT_EQ(h.DecryptElemValue(xml_string("t"), "k", nullptr, 0, xml_string("dflt")).str(), "abc");
    EXPECT_EQ(h.GetStrDecrypt(xml_string("t"), xml_string(), nullptr, 0, xml_string(), xml_string("k"), 0).str(),
              stored);
}

// A value whose cipher under "k" holds a zero byte and bytes above 0x7F (awkward), or no zero byte.
std::string value_with_cipher(bool awkward) {
    qvCrypter crypter;
    // Tries secret-0, secret-1 and so on until a cipher fits. Nothing is random, so every run
    // finds the same value.
    for (int i = 0; i < 100000; ++i) {
        const std::string value = "secret-" + std::to_string(i);
        int length = 0;
        // The cipher is taken with str(), which keeps zero bytes; a C string would end at the
        // first one and hide what is being looked for.
        const std::string cipher = crypter.Encrypt(length, xml_string(value), "k", CRijndael::ECB, 16).str();
        const bool zero = cipher.find('\0') != std::string::npos;
        const bool high = std::any_of(cipher.begin(), cipher.end(), [](char c) { return (c & 0x80) != 0; });
        if (awkward ? zero && high : !zero) return value;
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an empty string goes back.
    ADD_FAILURE() << "no such value";
    return {};
}

// Every encrypted form survives a save and a load whatever bytes its cipher holds; a CDATA section holding "]]>"
// reads back the same.
TEST(XmlHandler, EncryptedValuesSurviveASaveAndALoad) {
    // The hard case for storage: a zero byte would end a C string, and bytes above 0x7F are
    // dropped when a file is loaded, so such a cipher cannot be stored as it is.
    const std::string secret = value_with_cipher(true);
    vlx_test::temp_dir dir;
    const std::string file = (dir / "values.xml").string();
    {
        qv_xml_handler h;
        xml_string error;
        ASSERT_EQ(h.LoadFromString(xml_string("<r><attr/><text/><elem>x</elem><value/><raw/></r>"), error, nullptr), 0);
        ASSERT_TRUE(h.SetStrEncrypt(xml_string(secret), xml_string("attr"), xml_string("pw"), h.GetRoot(), 0,
                                    xml_string("k"), 1));
        ASSERT_TRUE(
            h.SetStrEncrypt(xml_string(secret), xml_string("text"), xml_string(), h.GetRoot(), 0, xml_string("k"), 1));
        ASSERT_TRUE(h.SetStr(xml_string(secret), xml_string("elem"), xml_string(), h.GetRoot(), 0, 1));
        ASSERT_TRUE(qv_xml_handler::IsValid(h.EncryptElem(xml_string("elem"), "k", nullptr, 0)));
        ASSERT_TRUE(h.EncryptElemValue(xml_string(secret), xml_string("value"), "k", nullptr, 0));
        // XML ends a CDATA section at the first ]]>, so the writer cannot put this text out
        // unchanged, and the reader must still return it as one section. In the second group the
        // end mark begins at the second bracket.
        h.GetRoot()->GetElement("raw").SetCData("a]]>b]]]>c", 0);
        // No file key is used, so the file is ordinary XML text and only the values in it are
        // encrypted.
        ASSERT_TRUE(h.Save(xml_string(file), error, nullptr)) << error.c_str();
    }
    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(h.Load(xml_string(file), error, nullptr), 0) << error.c_str() << "\n" << ReadAll(file);
    const xml_string k("k");
    // Comparing through c_str() ends at the first zero byte, so any that follow the plain text do
    // not count. A default of # would show a value that was not found.
    EXPECT_EQ(h.GetStrDecrypt(xml_string("attr"), xml_string("pw"), nullptr, 0, xml_string("#"), k, 0).c_str(), secret);
    EXPECT_EQ(h.GetStrDecrypt(xml_string("text"), xml_string(), nullptr, 0, xml_string("#"), k, 0).c_str(), secret);
    EXPECT_EQ(h.DecryptElemValue(xml_string("text"), "k", nullptr, 0, xml_string("dflt")).str(), secret);
    h.DecryptElem(xml_string("elem"), "k", nullptr, 0);
    EXPECT_EQ(h.GetRoot()->GetElement("elem").GetValue(), secret);
    // DecryptElem undoes EncryptElemValue as well as EncryptElem, so both must store their cipher
    // in the same form.
    h.DecryptElem(xml_string("value"), "k", nullptr, 0);
    EXPECT_EQ(h.GetRoot()->GetElement("value").GetValue(), secret);
    EXPECT_EQ(h.GetRoot()->GetElement("raw").GetCData(0).GetData(), "a]]>b]]]>c");
}

// A value stored by an older copier as raw cipher bytes (not Base64) is still read.
TEST(XmlHandler, OlderRawCipherValuesAreReadRaw) {
    // A cipher without a zero byte is needed, as the raw bytes are set directly as an attribute.
    // High bytes do no harm here because the document never passes through a file.
    const std::string secret = value_with_cipher(false);
    qvCrypter crypter;
    int length = 0;
    const xml_string raw = crypter.Encrypt(length, xml_string(secret), "k", CRijndael::ECB, 16);
    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(h.LoadFromString(xml_string("<r><t/></r>"), error, nullptr), 0);
    ASSERT_TRUE(h.SetStr(raw, xml_string("t"), xml_string("pw"), h.GetRoot(), 0, 1));
    // The call is the same as for values stored today, so GetStrDecrypt has to tell by itself that
    // this text is not Base64.
    EXPECT_EQ(
        h.GetStrDecrypt(xml_string("t"), xml_string("pw"), nullptr, 0, xml_string("#"), xml_string("k"), 0).c_str(),
        secret);
}

}  // namespace
