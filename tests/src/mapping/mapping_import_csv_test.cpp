/*
 * Imports small CSV texts into sets of a real store and compares the returned counts and messages
 * with the rows and contracts that were stored. Each text is written to a file in the test's
 * folder and read back by import_set_csv, so line ends, NUL bytes and the byte order mark take
 * part. Problems come on two levels: `error` means the file as a whole was not accepted, while a
 * bad row is counted in `rejected`, the first such message is kept, and the rows after it are
 * still read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>

#include "src/mapping/import_csv.h"
#include "tests/src/mapping/mapping_fixture.h"

namespace {

using mapping::csv_split;
using mapping::csv_trim;

struct csv_import : vlx_test::mapping_store_test {
    // Binary mode keeps \r\n and NUL bytes as given. The stream is a temporary, closed at the end
    // of its statement, so the file is complete before the import opens it. Each call overwrites
    // the file of the call before.
    std::string file(const std::string& text) {
        const std::string p = (dir / "in.csv").string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // The type has to be the one the set was created with: 0 is named S-IB and 1 S-S in the
    // messages.
    mapping::csv_result import(int64_t set, int type, const std::string& text) {
        return mapping::import_set_csv(store, set, type, file(text));
    }
    // Ends in a newline, so a test can append its rows directly.
    const std::string columns =
        "source;target_kind;target;conid;symbol;sec_type;exchange;currency;expiry;strike;right;multiplier;min_tick;"
        "conv_fac;invert;order_default\n";
};

TEST(CsvGrammar, FieldsSplitAsTheReaderReadsThem) {
    using fields = std::vector<std::string>;
    // A quote has meaning only at the very start of a field: after a blank it is an ordinary
    // character, and the separator behind it splits. Text after the closing quote is appended, an
    // unclosed quote runs to the end of the line, and \r is dropped outside quotes but kept
    // inside. The number of fields is one more than the number of splitting separators, so an
    // empty line has one empty field.
    const std::pair<std::string, fields> cases[] = {
        {"a;b;c", {"a", "b", "c"}},
        {"", {""}},
        {";;", {"", "", ""}},
        {"\"A;B\";C", {"A;B", "C"}},
        {"\"x\"\"y\";z", {"x\"y", "z"}},
        {"\"abc\"def;g", {"abcdef", "g"}},
        {"a\"\"b;c", {"a\"\"b", "c"}},
        {" \"q;r\"", {" \"q", "r\""}},
        {"\"open;rest", {"open;rest"}},
        {"a\rb;\"c\rd\"", {"ab", "c\rd"}},
        {"last;", {"last", ""}},
    };
    for (const auto& [line, want] : cases) EXPECT_EQ(csv_split(line, ';'), want) << line;
    // Only blanks and tabs are trimmed; line breaks stay.
    EXPECT_EQ(csv_trim(" \t a b \t"), "a b");
    EXPECT_EQ(csv_trim(" \t "), "");
    EXPECT_EQ(csv_trim("\na\n"), "\na\n");
}

TEST_F(csv_import, ColumnsAreFoundByNameAndContractsCreatedOnce) {
    const int64_t set = store.set_create("S", "", 0);
    // The columns stand in an unusual order, the line ends are mixed, and a blank line and a
    // comment lie between the rows; none of this may shift a value into another column.
    const auto r = import(set, 0,
                          "multiplier;symbol;source;conid;sec_type\r\n"
                          "50;ES;US500;11004968;FUT\n"
                          "\n"
                          "# a comment anywhere\n"
                          "50;ES;SPX;11004968;FUT\n"
                          "1;ES;US.500;0;FUT\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.added, 2);
    // The second line finds the first one's contract by its conid: a second row of the same target is refused.
    // The third, without conid, is another contract.
    EXPECT_EQ(r.contracts_created, 2);
    EXPECT_EQ(r.rejected, 1);
    EXPECT_EQ(r.first_problem, "could not save the mapping for SPX");
    EXPECT_EQ(r.first_problem_tr, r.first_problem);
    const auto rows = store.mappings(set);
    ASSERT_EQ(rows.size(), 2u);
    // Rows come back by symbol and not in file order; the dot sorts before the digit 5.
    EXPECT_EQ(rows[0].symbol, "US.500");
    EXPECT_EQ(rows[1].symbol, "US500");
    // The file has no conv_fac column, so a new row gets 1.0. The 50 belongs to the contract's
    // multiplier and must not end up as the factor.
    EXPECT_EQ(rows[1].conv_fac, 1.0);
    ASSERT_EQ(store.contracts().size(), 2u);
    EXPECT_EQ(one("SELECT multiplier||'/'||conid FROM contract WHERE conid=11004968"), "50/11004968");
}

TEST_F(csv_import, TheMinimalFileMakesAContractOfTheTargetText) {
    const int64_t set = store.set_create("S", "", 0);
    // With no target_kind column, a row in a set of type 0 is taken as a contract row. The trimmed
    // target becomes the symbol, the conid is 0, and the other fields stay empty.
    const auto r = import(set, 0, "source;target\nES; ES\n");
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.contracts_created, 1);
    EXPECT_EQ(one("SELECT symbol||'|'||IFNULL(sec_type,'')||'|'||IFNULL(exchange,'')||'|'||conid FROM contract"),
              "ES|||0");
}

TEST_F(csv_import, TheTypeMarkerMustMatchTheSet) {
    const int64_t set = store.set_create("S", "", 0);
    // A marker of the other type stops the import before the first row.
    auto r = import(set, 0, "# mapping set;X;type;S-S;version;1\n" + columns + "A;symbol;B\n");
    EXPECT_EQ(r.error, "this file is a S-S list and the selected set is S-IB");
    EXPECT_EQ(r.added, 0);
    EXPECT_TRUE(store.mappings(set).empty());

    // A set named "type": its name is taken for the marker and the real marker for the file's type.
    r = import(set, 0, "# mapping set;type;type;S-IB;version;1\n" + columns);
    EXPECT_EQ(r.error, "this file is a type list and the selected set is S-IB");

    // A quoted name holding the separator is one field.
    const int64_t symbols = store.set_create("T", "", 1);
    // Split without regard to the quotes, this line would show type S-IB first and the matching
    // file would be refused.
    r = import(symbols, 1, "# mapping set;\"a;type;S-IB\";type;S-S;version;1\n" + columns + "A;symbol;B\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.added, 1);
}

TEST_F(csv_import, AFileWithoutSourceColumnStopsAtItsColumnLine) {
    const int64_t set = store.set_create("S", "", 1);
    // In all three texts a line without a `source` field is taken as the column line. The byte
    // order mark keeps the second text's first line from starting with #, so it is no comment, and
    // a line of blanks is not skipped like an empty one.
    for (const std::string& text : std::vector<std::string>{
             "symbol;target\nA;B\n", "\xEF\xBB\xBF# mapping set;S;type;S-S\n" + columns, "   \n" + columns})
        EXPECT_EQ(import(set, 1, text).error, "no `source` column - is this an exported mapping set?") << text;
    // A file with no lines is no error, unlike a file that cannot be opened.
    EXPECT_EQ(import(set, 1, "").error, "");
    EXPECT_EQ(mapping::import_set_csv(store, set, 1, (dir / "none.csv").string()).error,
              "cannot open " + (dir / "none.csv").string());
}

TEST_F(csv_import, RowsAreRejectedOneByOneAndTheFirstProblemKept) {
    const int64_t set = store.set_create("S", "", 0);
    const auto r = import(set, 0,
                          "source;target_kind;target;symbol;conv_fac;invert\n"
                          " \t;symbol;X;;;\n"            // no source
                          "B1;basket;Nope;;;\n"          // no such basket
                          "C1;contract;;;;\n"            // no symbol at all
                          "F0;contract;ZERO;;0;\n"       // factor 0: rejected, its contract stays
                          "FN;contract;NAN;;nan;\n"      // nan passes the zero test, the store refuses it
                          "FE;contract;EMPTY;; ;true\n"  // empty factor: 1.0; "true" is no "1"
                          "FI;contract;INV;;-2.5;1\n");
    // Rejected are the rows without a source, B1, C1, F0 and FN; FE and FI are added. Four
    // contracts arise, ZERO, NAN, EMPTY and INV, because the contract is made before the factor is
    // judged.
    EXPECT_EQ(r.rejected, 5);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.contracts_created, 4);
    EXPECT_EQ(r.first_problem, "a row without a source symbol");
    EXPECT_EQ(r.error, "");
    const auto rows = store.mappings(set);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].symbol, "FE");
    EXPECT_EQ(rows[0].conv_fac, 1.0);
    EXPECT_FALSE(rows[0].invert);
    EXPECT_EQ(rows[1].conv_fac, -2.5);
    EXPECT_TRUE(rows[1].invert);

    // Imports one row at a time, since a result keeps only its first problem and the later
    // messages would stay hidden.
    const auto each = [&](const std::string& line) {
        return import(set, 0, "source;target_kind;target;conv_fac\n" + line).first_problem;
    };
    EXPECT_EQ(each("B1;basket;Nope;\n"), "basket \"Nope\" does not exist");
    EXPECT_EQ(each("C1;contract;;\n"), "a contract row without a symbol");
    EXPECT_EQ(each("F0;contract;ZERO;0\n"), "conversion factor 0 for F0");
}

// EURUSD was in the set before the import, so both its lines update that row: the last target
// wins, and the empty factor leaves 3.5 alone. GBPUSD is new in this file, so its first line is
// added and its second is refused as a duplicate, not taken as an update.
TEST_F(csv_import, AnUpdateKeepsAnUnsaidFactorAndDuplicatesCollide) {
    const int64_t set = store.set_create("S", "", 1);
    ASSERT_NE(symbol_row(set, "EURUSD", "EUR.USD", 3.5), 0);
    auto r = import(set, 1,
                    "source;target_kind;target;conv_fac\n"
                    "EURUSD;symbol;EUR.USD.1;\n"
                    "EURUSD;symbol;EUR.USD.2;\n"
                    "GBPUSD;symbol;GBP.USD;\n"
                    "GBPUSD;symbol;GBP.USD.2;\n");
    EXPECT_EQ(r.updated, 2);
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.rejected, 1);
    EXPECT_EQ(r.first_problem, "could not save the mapping for GBPUSD");
    const auto rows = store.mappings(set);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].target_symbol, "EUR.USD.2");
    EXPECT_EQ(rows[0].conv_fac, 3.5);
    EXPECT_EQ(rows[1].target_symbol, "GBP.USD");
}

TEST_F(csv_import, ARowIsFoundByItsSymbolKeySoAnImportUpdatesItInsteadOfShadowingIt) {
    const int64_t set = store.set_create("S", "", 1);
    const int64_t id = symbol_row(set, "EURUSD", "EUR.USD");
    ASSERT_NE(id, 0);
    // The oldest of rows alike kept from before answers, so it is the one an import updates.
    const int64_t legacy = store.set_create("L", "", 1);
    const int64_t oldest = symbol_row(legacy, "gbpusd", "GBP.USD");
    // Written past the store, as a second row with the same key in other letter case; the store
    // itself refuses such pairs, as the duplicate tests show.
    raw("INSERT INTO mapping(set_id,symbol,target_kind,target_ref,target_symbol) VALUES(" + std::to_string(legacy) +
        ",'GBPUSD',2,0,'GBP.USD.shadowed')");
    struct step {
        int64_t set;
        const char* source;
        const char* target;
        int64_t updated_row;
        const char* stored_symbol;
    };
    // Case and surrounding blanks do not count when a row is looked up. The steps build on each
    // other: the second finds the row the first one updated, and the stored spelling of the symbol
    // never changes.
    const step steps[] = {
        {set, "eurusd", "EUR.USD.1", id, "EURUSD"},
        {set, " EurUsd ", "EUR.USD.2", id, "EURUSD"},
        {legacy, "GBPUSD", "GBP.USD.1", oldest, "gbpusd"},
    };
    for (const auto& s : steps) {
        const auto r = import(s.set, 1, std::string("source;target_kind;target\n") + s.source + ";symbol;" + s.target);
        EXPECT_EQ(r.updated, 1) << s.source;
        EXPECT_EQ(r.added + r.rejected, 0) << s.source << ": " << r.first_problem;
        // Resolving with the raw source text must reach the very row that was updated, not one
        // that hides it.
        const auto answer = store.resolve(s.set, s.source);
        EXPECT_EQ(answer.mapping_id, s.updated_row) << s.source;
        EXPECT_EQ(answer.target_symbol, s.target) << s.source;
        EXPECT_EQ(one("SELECT symbol FROM mapping WHERE id=" + std::to_string(s.updated_row)), s.stored_symbol);
    }
    // The row counts are as before the imports: one in the first set, two in the other.
    EXPECT_EQ(store.mappings(set).size(), 1u);
    EXPECT_EQ(store.mappings(legacy).size(), 2u);
}

TEST_F(csv_import, AnOverLongLineIsRejectedWholeNeverReadAsRows) {
    const int64_t set = store.set_create("S", "", 1);
    // Cut into pieces, the tail of the long line would read as rows of their own.
    auto r = import(set, 1,
                    "source;target_kind;target\n" + std::string("LONG;symbol;") + std::string(4095 - 12, 'y') +
                        "SNEAK;symbol;Z" + "\nTAIL;symbol;T\n" + "OK;symbol;" + std::string(4095 - 10, 'z') + "\r\n");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.rejected, 1);
    EXPECT_EQ(r.first_problem, "line longer than 4095 characters");
    EXPECT_EQ(r.added, 2);
    std::vector<std::string> symbols;
    for (const auto& row : store.mappings(set)) symbols.push_back(row.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"OK", "TAIL"}));

    // Up to and including the column line there is no row to reject, so an over-long line there,
    // even a comment, ends the import with an error and adds nothing.
    const std::string long_columns = "source;" + std::string(5000, 'c') + "\nA;symbol;B\n";
    r = import(set, 1, long_columns);
    EXPECT_EQ(r.error, "line longer than 4095 characters");
    EXPECT_EQ(r.rejected, 0);
    r = import(set, 1, "# " + std::string(5000, 'c') + "\nsource;target_kind;target\nB;symbol;C\n");
    EXPECT_EQ(r.error, "line longer than 4095 characters");
    EXPECT_EQ(store.mappings(set).size(), 2u);
}

TEST_F(csv_import, ALineWithANulByteIsRejectedAndTheNextReadOnItsOwn) {
    using namespace std::string_literals;
    const int64_t set = store.set_create("S", "", 1);
    // The s suffix makes a std::string that keeps its NUL bytes; a plain literal would end at the
    // first one. Rejected are B, D, the line holding only a NUL, and E, which ends the file
    // without a newline. C follows a bad line and must be read in full.
    const auto r = import(set, 1,
                          "source;target_kind;target\n"
                          "A;symbol;X\n"
                          "B\0;symbol;Y\n"s
                          "C;symbol;Z\r\n"
                          "D;symbol;W\0\n"s
                          "\0\n"s
                          "E;symbol;V"
                          "\0"s);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.rejected, 4);
    EXPECT_EQ(r.first_problem, "line with a NUL byte");
    EXPECT_EQ(r.added, 2);
    std::vector<std::string> rows;
    for (const auto& row : store.mappings(set)) rows.push_back(row.symbol + ">" + row.target_symbol);
    EXPECT_EQ(rows, (std::vector<std::string>{"A>X", "C>Z"}));

    // Before the column line there is no row to skip: the file is no mapping list.
    for (const std::string& text : {"sou\0rce;target\nA;symbol;B\n"s, "# set\0\n"s + columns})
        EXPECT_EQ(import(set, 1, text).error, "line with a NUL byte") << text.size();
}

TEST_F(csv_import, AConidOutOfRangeIsRejectedAndNoContractMadeOfIt) {
    const int64_t set = store.set_create("S", "", 0);
    // The contract that a conid cut to 32 bits would wrongly hit.
    const int64_t aapl = add_contract(265598, "AAPL");
    const std::pair<const char*, bool> cases[] = {
        {"4295232894", false},            // 2^32 + 265598: cut to 32 bits it is AAPL's
        {"2147483648", false},            // INT32_MAX + 1
        {"-265598", false},               // below 1
        {"99999999999999999999", false},  // beyond 64 bits
        {"2147483647", true},             // the largest there is
        {"0", true},                      // no conid: found by its fields
    };
    int n = 0;
    for (const auto& [conid, stored] : cases) {
        // Source and symbol differ in every case, so no case can find a contract or collide with a
        // row of another.
        const std::string source = "R" + std::to_string(n++);
        const auto r = import(set, 0, "source;target;conid\n" + source + ";X" + source + ";" + conid + "\n");
        EXPECT_EQ(r.added, stored ? 1 : 0) << conid;
        EXPECT_EQ(r.rejected, stored ? 0 : 1) << conid;
        if (!stored) {
            // The message repeats the number as it was written, even the one that fits no 64-bit
            // integer.
            EXPECT_EQ(r.first_problem, std::string("conid ") + conid + " is out of range");
        }
    }
    EXPECT_EQ(store.mappings(set).size(), 2u);
    // AAPL and one contract for each of the two accepted rows; the refused conids left none
    // behind.
    EXPECT_EQ(store.contracts().size(), 3u);
    for (const auto& c : store.contracts()) EXPECT_TRUE(c.conid >= 0 && c.conid <= INT32_MAX) << c.conid;
    EXPECT_EQ(one("SELECT COUNT(*) FROM mapping WHERE target_ref=" + std::to_string(aapl)), "0");
}

TEST_F(csv_import, AClosedStoreImportsNothing) {
    // The file exists and is readable, so the closed store alone accounts for the error. The set
    // id 1 is never looked up.
    const std::string p = file("source\nA\n");
    store.close();
    const auto r = mapping::import_set_csv(store, 1, 0, p);
    EXPECT_EQ(r.error, "the mapping store is not open");
    EXPECT_EQ(r.error_tr, r.error);
}

}  // namespace
