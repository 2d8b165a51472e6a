// The mapping area through the view dispatcher: its pages, actions and download over a real mappings.db and a
// global state whose connectors use the sets, in one process (the whole program over HTTP is
// web_mapping_service_test.cpp).
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>

#include "service/web_area_mapping.h"
#include "service/web_views.h"
#include "src/session/mapping_ops_contracts.h"
#include "tests/src/session/mapping_ops_fixture.h"
#include "tests/support/json_text.h"

namespace web_area_mapping_test {

namespace {

namespace views = web::views;
namespace ops = core::mapping_ops;

// Compared whole, blank line included, so any change of wording in the refusal fails the test. The
// same text must answer a set edit and a row save on a received set.
const std::string hub_set_text =
    "This table comes from the sending copier and is replaced by its next delivery - it cannot be changed here.\n\n"
    "To change it: duplicate it (an own table) and pick the duplicate in the connector.";

using vlx_test::parsed;

// An upload travels as base64 inside the JSON body. That alphabet has no quote or backslash, so
// the result can be pasted between quotes without escaping.
std::string base64(const std::string& bytes) {
    std::string out;
    return gtstring<char>::base64_encode(out, bytes);
}

// What one action gives back: the returned status, plus the body and the note that the dispatcher
// fills through references.
struct answer {
    int status = 0;
    std::string body;
    // The start value is a marker. A refused action that wrote the note, even with an empty text,
    // would replace it and be noticed.
    std::string note = "untouched";
};

// Sends each request through the views dispatcher by name, while the tests prepare and inspect
// data directly through ops and the store. A check can therefore compare what a page says with
// what is really stored.
struct mapping_area : vlx_test::mapping_ops_fixture {
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a string. After an unknown name the test goes on with whatever out
    // holds.
    std::string page(const std::string& name, const views::query& q = {}) {
        std::string out;
        EXPECT_TRUE(views::get(name, q, out)) << name;
        return out;
    }
    // Neither the status nor the body is judged here, because a question for confirmation also
    // comes with status 200. Each caller checks the parts it needs.
    answer act(const std::string& name, const std::string& body) {
        answer a;
        a.status = views::act(name, body, a.body, a.note);
        return a;
    }
    // The error text of a refusal.
    static std::string error_of(const answer& a) {
        const auto d = parsed(a.body);
        return d.IsObject() && d.HasMember("error") ? d["error"].GetString() : "<none: " + a.body + ">";
    }
    // Looks directly in the root folder, not below it, and joins the names of files that start
    // with the upload prefix. An empty result means none is left. rfind with position 0 can match
    // only at the start, so comparing it with 0 is a "starts with" test; the tests below use the
    // same form.
    std::string files_left() {
        std::string names;
        for (const auto& e : std::filesystem::directory_iterator(dir / "root"))
            if (e.path().filename().string().rfind("mapping_upload_", 0) == 0) names += e.path().filename().string();
        return names;
    }
};

// A JavaScript number is exact for whole numbers only up to 2^53, so a larger 64-bit id sent as a
// bare number could change in the browser. The checks on raw text also catch a lost quote or a
// moved key.
TEST_F(mapping_area, PagesWriteEveryIdAsTextAndEachObjectInItsKeyOrder) {
    const int64_t set = ops::set_add("Majors", 0);
    // The store accepts type 7 directly, while the add action refuses types such as 4 and -1. This
    // gives the page a set whose type it has no tag for.
    const int64_t odd = store.set_create("Odd", "", 7);
    ASSERT_NE(odd, 0);
    const int64_t es = contract(495512551, "ES", "FUT");
    const int64_t row = row_to(set, "US500", es);
    ASSERT_NE(row, 0);
    const int64_t b = basket("Pair", {es});
    // These two connectors are the "used_by":2 expected in the set's text below.
    give_connectors(set, 2);

    const auto sets = parsed(page("mapping_sets"));
    ASSERT_EQ(sets["sets"].Size(), 2u);
    const std::string set_text = page("mapping_sets");
    // Type 0 must appear as source kind 0, target kind 1 and tag S-IB, and the display text is the
    // name, a spaced dash and the tag. The count of 1 is the US500 row.
    EXPECT_NE(set_text.find("{\"id\":\"" + std::to_string(set) +
                            "\",\"name\":\"Majors\",\"display\":\"Majors  -  S-IB\",\"count\":1,\"type\":0,"
                            "\"src_kind\":0,\"tgt_kind\":1,\"tag\":\"S-IB\",\"is_template\":true,\"modified\":false,"
                            "\"hub\":false,\"is_default\":false,\"used_by\":2}"),
              std::string::npos)
        << set_text;
    // An unknown type is still listed: both kinds fall to 0 and the tag becomes "?", so one odd
    // set does not break the page for the others.
    EXPECT_NE(set_text.find("\"type\":7,\"src_kind\":0,\"tgt_kind\":0,\"tag\":\"?\""), std::string::npos) << set_text;

    const std::string rows = page("mapping_rows", {{"set", std::to_string(set)}});
    const std::string expected_row = "{\"id\":\"" + std::to_string(row) +
                                     "\",\"symbol\":\"US500\",\"is_basket\":false,\"conv_fac\":1.0,\"invert\":false,"
                                     "\"source_ref\":\"0\",\"target_ref\":\"" +
                                     std::to_string(es) + "\",\"target_symbol\":\"\",\"source\":\"\",\"target\":";
    // The expected text stops right after "target": so the wording of the contract's description
    // is not fixed here.
    EXPECT_NE(rows.find(expected_row), std::string::npos) << rows;
    EXPECT_NE(rows.find("\"t_underlying\":\"ES\",\"t_type\":\"FUT\""), std::string::npos) << rows;
    // Two different numbers describe the target: t_conid is the 495512551 handed to contract(),
    // while target_ref is the id that contract() returned.
    EXPECT_NE(
        rows.find("\"t_strike\":0.0,\"t_conid\":\"495512551\",\"order_default_id\":\"0\",\"order_default\":\"\"}"),
        std::string::npos)
        << rows;

    // No set, a text, an id nobody has, a prefix: the empty answer, never an error.
    for (const char* id : {"0", "x", "999999", ""})
        EXPECT_EQ(page("mapping_rows", {{"set", id}}), "{\"set\":null,\"rows\":[]}") << id;
    // A query without the set member must give the same answer as one with an unusable id.
    EXPECT_EQ(page("mapping_rows"), "{\"set\":null,\"rows\":[]}");
    // A set that exists but has no rows still returns its set object. Only the null set tells the
    // browser that the set was not found.
    const auto odd_rows = parsed(page("mapping_rows", {{"set", std::to_string(odd)}}));
    EXPECT_STREQ(odd_rows["set"]["name"].GetString(), "Odd");
    EXPECT_EQ(odd_rows["rows"].Size(), 0u);

    // The whole page is compared, so an extra member fails too. The description is taken from
    // ops::contract_desc, which leaves its wording free, and at() throws if the basket or its leg
    // is missing.
    EXPECT_EQ(page("mapping_legs", {{"basket", std::to_string(b)}}),
              "[{\"id\":\"" + std::to_string(store.baskets().at(0).legs.at(0).id) + "\",\"contract_uid\":\"" +
                  std::to_string(es) + "\",\"contract\":\"" + ops::contract_desc(es) +
                  "\",\"action_is_buy\":true,\"conv_fac\":1.0,\"default_size\":1.0,\"order_default_id\":\"0\","
                  "\"order_default\":\"\"}]");
    // An unknown basket gives a bare empty list, with no null object as the rows page has. The
    // caller cannot tell it from a basket without legs.
    EXPECT_EQ(page("mapping_legs", {{"basket", "77"}}), "[]");
    EXPECT_EQ(page("mapping_baskets"),
              "[{\"id\":\"" + std::to_string(b) +
                  "\",\"name\":\"Pair\",\"kind\":0,\"legs\":1,\"in_use\":false,\"hub\":false}]");
    // One contract and one basket exist, so the two entries also fix the order: contracts come
    // before baskets.
    const auto targets = parsed(page("mapping_targets"));
    ASSERT_EQ(targets.Size(), 2u);
    EXPECT_STREQ(targets[0]["id"].GetString(), std::to_string(es).c_str());
    EXPECT_FALSE(targets[0]["is_basket"].GetBool());
    EXPECT_TRUE(targets[1]["is_basket"].GetBool());

    // Pages are found by their exact name only.
    std::string out;
    // Each name tries one kind of loose match: another letter case, a missing last letter, the
    // bare prefix and one letter too many.
    for (const char* name : {"Mapping_sets", "mapping_set", "mapping_", "mapping_setsx"})
        EXPECT_FALSE(views::get(name, {}, out)) << name;
}

TEST_F(mapping_area, OrderDefaultsListTheBuiltInOnesFirstAndTheSendersMark) {
    // The AAA and AAB names would come early in a list sorted by name alone, which gives the check
    // for built-in defaults at the front something to catch.
    mapping::order_defaults mine;
    mine.name = "AAA mine";
    mine.id = store.order_default_save(mine);
    mapping::order_defaults theirs;
    theirs.name = "AAB theirs";
    theirs.id = store.order_default_save(theirs);
    ASSERT_TRUE(store.order_default_mark_hub(theirs.id, "sender-1", "Hub"));

    const auto list = parsed(page("mapping_defaults"));
    // At least one built-in default plus the two saved above. Stopping here also protects list[0]
    // and the unsigned Size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(list.Size(), 3u);
    EXPECT_TRUE(list[0]["builtin"].GetBool()) << "the built-in defaults come first";
    // Stays true once a user's default has been seen, so any later built-in one fails. Built-in,
    // built-in, mine, theirs passes; built-in, mine, built-in does not.
    bool user_seen = false;
    for (const auto& d : list.GetArray()) {
        if (!d["builtin"].GetBool()) user_seen = true;
        else EXPECT_FALSE(user_seen) << "a built-in default after a user's";
        EXPECT_TRUE(d["id"].IsString());
        // Compares both ways: the mark must be set on the received default and absent from every
        // other entry.
        EXPECT_EQ(d["hub"].GetBool(), std::string(d["name"].GetString()) == "AAB theirs");
    }
    // The users' defaults close the list, so the second entry from the end is the first of the
    // two, which shows them in name order.
    EXPECT_EQ(std::string(list[list.Size() - 2]["name"].GetString()), "AAA mine");
}

TEST_F(mapping_area, SetActionsCheckTheirMembersAndLeaveTheNoteUntouchedWhenTheyRefuse) {
    struct refusal {
        const char* name;
        const char* body;
        int status;
        const char* error;
    } refusals[] = {
        {"mapping_set_add", R"({"name":"A","type":4})", 400, "Choose what the source and the target side are."},
        {"mapping_set_add", R"({"name":"A","type":-1})", 400, "Choose what the source and the target side are."},
        {"mapping_set_add", "{\"name\":\" \\t \",\"type\":0}", 400, "Enter a name."},
        {"mapping_set_copy", R"({"set":"1"})", 400, "Enter a name."},
        {"mapping_set_edit", R"({"set":"424242","name":"B"})", 404, "The mapping set no longer exists."},
        {"mapping_rows_delete", R"({"set":"1","rows":[]})", 400, "Select the mappings to remove."},
        {"mapping_basket_save", R"({"name":""})", 400, "Enter a name."},
        {"mapping_default_save", R"({"id":0,"tif":"DAY","order_type":"MKT"})", 404,
         "The order default no longer exists."},
    };
    // Some requests have two faults, and the expected text fixes which check speaks first. A
    // default with id 0 and no name is reported as missing, not as unnamed, and an empty row
    // selection is refused although set 1 does not exist.
    for (const auto& r : refusals) {
        const answer a = act(r.name, r.body);
        EXPECT_EQ(a.status, r.status) << r.name << " " << r.body;
        EXPECT_EQ(error_of(a), r.error) << r.name << " " << r.body;
        EXPECT_EQ(a.note, "untouched") << r.name << " " << r.body;
    }
    // Nothing was created on the way to a refusal; the duplicate name check below also needs this
    // empty start.
    EXPECT_TRUE(ops::sets().empty());

    const answer made = act("mapping_set_add", R"({"name":"Majors","type":3})");
    ASSERT_EQ(made.status, 200) << made.body;
    const auto d = parsed(made.body);
    const std::string id = d["id"].GetString();
    // The full success answer, with the new id as text. Count and skipped are present as 0 even
    // though adding a set has no rows to count.
    EXPECT_EQ(made.body, "{\"ok\":true,\"id\":\"" + id + "\",\"count\":0,\"skipped\":0,\"message\":\"\"}");
    EXPECT_EQ(made.note, "Majors");
    const answer twice = act("mapping_set_add", R"({"name":"Majors","type":3})");
    EXPECT_EQ(twice.status, 400);
    EXPECT_EQ(error_of(twice), "The set could not be created - the name is probably in use.");

    // A copy does not look at the type; a copy under a taken name is refused.
    const answer copy = act("mapping_set_copy", "{\"name\":\"Copy\",\"type\":9,\"set\":" + id + "}");
    // Type 9 would be refused when adding a set, yet the copy succeeds. The set id is sent here as
    // a bare number, which is accepted as well as text.
    EXPECT_EQ(copy.status, 200) << copy.body;
    EXPECT_EQ(error_of(act("mapping_set_copy", "{\"name\":\"Copy\",\"set\":" + id + "}")),
              "The set could not be copied.");

    // No such action of the area: the dispatcher's own answer.
    const answer unknown = act("mapping_sets_explode", "{}");
    // The dispatcher answers an unknown action itself with a 404 body, unlike an unknown page,
    // where views::get just returns false.
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "{\"error\":\"unknown action\"}");
}

TEST_F(mapping_area, EditingASetRetypesOnlyAnEmptyOneAndAsksWhenItIsShared) {
    const int64_t full = ops::set_add("Full", 0);
    ASSERT_NE(row_to(full, "US500", contract(1, "ES", "FUT")), 0);
    const int64_t empty = ops::set_add("Empty", 0);
    give_connectors(empty, 2);
    const std::string f = std::to_string(full), e = std::to_string(empty);

    // The request asks for a new name and for type 1. The name is taken and the type is dropped
    // without an error, because the set already has a row.
    const answer renamed = act("mapping_set_edit", "{\"set\":\"" + f + "\",\"name\":\"Full 2\",\"type\":1}");
    EXPECT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.note, f + " Full 2");
    EXPECT_EQ(ops::set_direction_of(full), 0) << "a set with rows keeps its type";

    // Without "type" nothing is retyped and nothing is asked, shared or not.
    EXPECT_EQ(act("mapping_set_edit", "{\"set\":" + e + ",\"name\":\"Empty 2\"}").body.rfind("{\"ok\":true", 0), 0u);

    const answer asked = act("mapping_set_edit", "{\"set\":" + e + ",\"name\":\"Empty 3\",\"type\":2}");
    EXPECT_EQ(asked.status, 200);
    const auto q = parsed(asked.body);
    // A question comes with status 200 and has "confirm" as its single member, so a caller must
    // look at the body to know whether the change was made.
    ASSERT_TRUE(q.HasMember("confirm")) << asked.body;
    EXPECT_EQ(q.MemberCount(), 1u);
    // The question uses the stored name, "Empty 2", not the "Empty 3" being asked for, and the
    // type stays 0 until the request is confirmed.
    EXPECT_EQ(std::string(q["confirm"].GetString()).rfind("\"Empty 2\" is used by 2 connectors.", 0), 0u);
    EXPECT_EQ(ops::set_direction_of(empty), 0);

    // The same request once more with "confirmed" added. The server is sent the whole change
    // again, so the browser has to keep the form until the answer.
    const answer done =
        act("mapping_set_edit", "{\"set\":" + e + ",\"name\":\"Empty 3\",\"type\":2,\"confirmed\":true}");
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(ops::set_direction_of(empty), 2);
    EXPECT_STREQ(parsed(page("mapping_rows", {{"set", e}}))["set"]["name"].GetString(), "Empty 3");

    // A received set refuses every edit, confirmed or not, with the sender's text.
    ASSERT_TRUE(store.set_mark_hub(full, "sender-1", "Theirs"));
    for (const std::string& body :
         {"{\"set\":" + f + ",\"name\":\"Mine\"}", "{\"set\":" + f + ",\"name\":\"Mine\",\"confirmed\":true}"}) {
        const answer a = act("mapping_set_edit", body);
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(error_of(a), hub_set_text);
    }
    // The lock covers the rows of a received set as well as its name and type.
    const answer row = act("mapping_row_save", "{\"set\":" + f + ",\"symbol\":\"NQ\",\"target_ref\":\"1\"}");
    EXPECT_EQ(error_of(row), hub_set_text);
}

TEST_F(mapping_area, RowsAreCheckedSavedAndRemovedWithOneQuestionPerRequest) {
    const int64_t shared = ops::set_add("Shared", 0);
    const int64_t other = ops::set_add("Other", 0);
    give_connectors(shared, 2);
    const int64_t es = contract(1, "ES", "FUT"), nq = contract(2, "NQ", "FUT"), ym = contract(3, "YM", "FUT");
    // r1 and r2 belong to the shared set and foreign to the other one; the delete requests below
    // mix them to see which rows a request may reach.
    const int64_t r1 = row_to(shared, "US500", es), r2 = row_to(shared, "US100", nq),
                  foreign = row_to(other, "US30", ym);
    const std::string s = std::to_string(shared);

    // Apart from the factor this is the row that is accepted further down with 2.5, so the 0 is
    // what gets it refused.
    const answer zero = act("mapping_row_save", "{\"set\":" + s + ",\"symbol\":\" GER40 \",\"target_ref\":\"" +
                                                    std::to_string(ym) + "\",\"conv_fac\":0}");
    EXPECT_EQ(zero.status, 400);
    EXPECT_EQ(
        error_of(zero),
        "A factor of 0 would size every order to nothing.\nRemove the mapping instead to stop copying this symbol.");
    EXPECT_EQ(zero.note, "untouched");
    // The request also lacks a target, but the missing set is reported first.
    EXPECT_EQ(error_of(act("mapping_row_save", "{\"set\":\"4242\",\"symbol\":\"X\"}")),
              "The mapping set no longer exists.");

    // A new row of a shared set is not asked about; it is added.
    const answer added =
        act("mapping_row_save", "{\"set\":" + s + ",\"symbol\":\" GER40 \",\"target_ref\":" + std::to_string(ym) +
                                    ",\"conv_fac\":\"2.5\",\"invert\":true}");
    ASSERT_EQ(added.status, 200) << added.body;
    // The note holds the row id from the request, 0 for a new row, and not the id the row was
    // given. The symbol is already trimmed.
    EXPECT_EQ(added.note, s + " row 0 GER40");
    const std::string rows = page("mapping_rows", {{"set", s}});
    // The factor was sent as the text "2.5" and must be listed as a number, next to the trimmed
    // symbol.
    EXPECT_NE(rows.find("\"symbol\":\"GER40\",\"is_basket\":false,\"conv_fac\":2.5,\"invert\":true"), std::string::npos)
        << rows;

    // Four entries of which one counts: r1 is a row of this set, "x" is no number, "0" is no row
    // and the last belongs to another set. The unusable ones are passed over without failing the
    // request.
    const std::string list = "[\"" + std::to_string(r1) + "\",\"x\",\"0\",\"" + std::to_string(foreign) + "\"]";
    const answer asked = act("mapping_rows_delete", "{\"set\":\"" + s + "\",\"rows\":" + list + "}");
    EXPECT_EQ(asked.status, 200);
    EXPECT_NE(asked.body.find("{\"confirm\":\"\\\"Shared\\\" is used by 2 connectors."), std::string::npos)
        << asked.body;
    // The three are r1, r2 and the GER40 row added above.
    EXPECT_EQ(ops::rows(shared).size(), 3u) << "asking removed nothing";

    const answer removed =
        act("mapping_rows_delete", "{\"set\":\"" + s + "\",\"rows\":" + list + ",\"confirmed\":true}");
    EXPECT_EQ(removed.status, 200) << removed.body;
    // The count is what was really removed, 1 of the 4 entries sent, and 3 rows less 1 leaves the
    // 2 checked below.
    EXPECT_EQ(parsed(removed.body)["count"].GetInt(), 1);
    EXPECT_EQ(removed.note, s + " 1 row(s)");
    EXPECT_EQ(ops::rows(shared).size(), 2u);
    EXPECT_EQ(ops::rows(other).size(), 1u) << "a row of another set is not this request's";
    // A count of 2 alone would not show which row went; r2 must still belong to the shared set.
    EXPECT_EQ(store.set_of_mapping(r2), shared);

    // Only rows of other sets: nothing removed, the plain failure.
    const answer none = act("mapping_rows_delete",
                            "{\"set\":" + s + ",\"rows\":[\"" + std::to_string(foreign) + "\"],\"confirmed\":true}");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(error_of(none), "The change could not be saved.");
    // Unlike the refusals for bad members, this failure does write the note, with a count of 0.
    EXPECT_EQ(none.note, s + " 0 row(s)");
}

// A text the browser could not read as a number reaches the copier as it was typed; its leading digits would size
// every copy ("100 000" as 100), so it is refused and the stored sizes stay.
TEST_F(mapping_area, ASizeThatIsNoWholeNumberIsRefusedNotCutToItsDigits) {
    const int64_t set = ops::set_add("Own", 0);
    const std::string es = std::to_string(contract(1, "ES", "FUT"));
    const int64_t row = row_to(set, "US500", std::stoll(es));
    const int64_t b = basket("Pair", {std::stoll(es)});
    // The factor is inserted as raw JSON, so the caller decides between a number and a quoted
    // text. Symbol and target repeat the stored row, which leaves the factor as the only change.
    const auto edit = [&](const std::string& factor) {
        return act("mapping_row_save", "{\"set\":" + std::to_string(set) + ",\"row\":" + std::to_string(row) +
                                           ",\"symbol\":\"US500\",\"target_ref\":" + es + ",\"conv_fac\":" + factor +
                                           "}");
    };
    // The second leg carries the member under test.
    const auto legs = [&](const std::string& member) {
        // The first leg is valid and carries 2 and 2. If legs were saved one by one, those values
        // would be in the store after the second leg was refused.
        return act("mapping_legs_save", "{\"basket\":" + std::to_string(b) + ",\"legs\":[{\"contract_uid\":" + es +
                                            ",\"conv_fac\":2,\"default_size\":2},{\"contract_uid\":" + es + "," +
                                            member + "}]}");
    };
    const std::string factor_text = "Write the size factor as a plain number, such as 100000 or 0.5.";
    // A parser that stops at the first bad character would read these as 100, 1, 100 and 12, and
    // C's strtod accepts "nan" as a value that is not a number.
    for (const std::string typed : {"100 000", "1,000.5", "100k", "nan", "12 abc"}) {
        const std::string text = "\"" + typed + "\"";
        const answer edited = edit(text);
        EXPECT_EQ(edited.status, 400) << typed;
        EXPECT_EQ(error_of(edited), factor_text) << typed;
        EXPECT_EQ(edited.note, "untouched") << typed;
        const answer leg_factor = legs("\"conv_fac\":" + text);
        EXPECT_EQ(leg_factor.status, 400) << typed;
        EXPECT_EQ(error_of(leg_factor), factor_text) << typed;
        EXPECT_EQ(error_of(legs("\"default_size\":" + text)),
                  "Write the default size as a plain number, such as 1 or 0.5.")
            << typed;
    }
    // Read from the store after all the refusals: still one row with its first factor of 1, so no
    // edit got through and none added a second row.
    const auto rows = store.mappings(set);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].conv_fac, 1);
    mapping::basket_row stored;
    ASSERT_TRUE(store.basket_load(b, stored));
    // One leg with 1 and 1 means that the refused list of two was dropped as a whole, its valid
    // first leg included.
    ASSERT_EQ(stored.legs.size(), 1u);
    EXPECT_EQ(stored.legs[0].conv_fac, 1);
    EXPECT_EQ(stored.legs[0].default_size, 1);

    // A number written whole, blanks around it aside, is still taken.
    const answer whole = edit("\" 100000 \"");
    EXPECT_EQ(whole.status, 200) << whole.body;
    EXPECT_EQ(store.mappings(set)[0].conv_fac, 100000);
}

TEST_F(mapping_area, BasketsAndDefaultsSaveTheWholeFormTheBrowserSends) {
    const int64_t es = contract(1, "ES", "FUT"), nq = contract(2, "NQ", "FUT");
    // Basket 0 asks for a new one; the answer carries the id used in the requests below.
    const answer made = act("mapping_basket_save", R"({"basket":0,"name":"Indices","kind":0})");
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string b = parsed(made.body)["id"].GetString();

    // One contract id is sent as text and one as a number, and each leg leaves out different
    // members. Both legs must be accepted.
    const answer legs =
        act("mapping_legs_save", "{\"basket\":\"" + b + "\",\"legs\":[{\"contract_uid\":\"" + std::to_string(es) +
                                     "\",\"conv_fac\":2},{\"contract_uid\":" + std::to_string(nq) +
                                     ",\"action_is_buy\":false}]}");
    ASSERT_EQ(legs.status, 200) << legs.body;
    EXPECT_EQ(legs.note, b + " 2 leg(s)");
    EXPECT_EQ(parsed(page("mapping_legs", {{"basket", b}})).Size(), 2u);
    const answer no_contract = act("mapping_legs_save", "{\"basket\":" + b + ",\"legs\":[{\"conv_fac\":2}]}");
    EXPECT_EQ(error_of(no_contract), "Choose the contract.");

    // No "legs": the basket keeps no legs, as the whole list says.
    const answer emptied = act("mapping_legs_save", "{\"basket\":" + b + "}");
    EXPECT_EQ(emptied.status, 200) << emptied.body;
    EXPECT_EQ(emptied.note, b + " 0 leg(s)");
    // The page reads the same as for an unknown basket, so it is the status 200 above that shows
    // the save itself worked.
    EXPECT_EQ(page("mapping_legs", {{"basket", b}}), "[]");

    // An order default edited the way the browser's dialog sends it keeps what only the name left alone.
    mapping::order_defaults algo;
    algo.name = "Adaptive";
    algo.tif = "GTC";
    algo.order_type = "LMT";
    algo.algo = "Adaptive";
    algo.algo_params = "adaptivePriority=Normal";
    // The request below has no account member. Finding U1 afterwards shows that the save starts
    // from the stored default and not from an empty one.
    algo.account = "U1";
    algo.id = store.order_default_save(algo);
    const std::string id = std::to_string(algo.id);
    const answer renamed =
        act("mapping_default_save",
            "{\"id\":\"" + id +
                "\",\"name\":\" Adaptive 2 \",\"tif\":\"GTC\",\"order_type\":\"LMT\","
                "\"outside_rth\":false,\"algo\":\"Adaptive\",\"algo_params\":\"adaptivePriority=Normal\"}");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(renamed.note, "Adaptive 2");
    mapping::order_defaults back;
    ASSERT_TRUE(ops::order_default_load(algo.id, back));
    EXPECT_EQ(back.name, "Adaptive 2");
    EXPECT_EQ(back.algo, "Adaptive");
    EXPECT_EQ(back.algo_params, "adaptivePriority=Normal");
    EXPECT_EQ(back.account, "U1");

    // The lower-case "day" is refused while "DAY" is accepted just below, so the value must match
    // in letter case too.
    const answer day =
        act("mapping_default_save", "{\"id\":" + id + ",\"name\":\"X\",\"tif\":\"day\",\"order_type\":\"MKT\"}");
    EXPECT_EQ(day.status, 400);
    EXPECT_EQ(error_of(day), "Unknown time in force or order type.");

    // Derived from a built-in default: a new default of the operator's own.
    const auto before = ops::order_defaults();
    // Relies on the built-in defaults being listed first. It is a copy, so it stays valid after
    // the list grows.
    const auto builtin = before.front();
    ASSERT_TRUE(builtin.builtin);
    const answer derived =
        act("mapping_default_save", "{\"from\":" + std::to_string(builtin.id) +
                                        ",\"name\":\"Mine\",\"tif\":\"DAY\",\"order_type\":\"STP LMT\"}");
    ASSERT_EQ(derived.status, 200) << derived.body;
    const int64_t made_id = std::stoll(parsed(derived.body)["id"].GetString());
    EXPECT_NE(made_id, builtin.id);
    // One more than before: the built-in default was kept and a new one was added beside it.
    EXPECT_EQ(ops::order_defaults().size(), before.size() + 1);
    ASSERT_TRUE(ops::order_default_load(made_id, back));
    EXPECT_FALSE(back.builtin);
    EXPECT_EQ(back.sec_type, "");
    EXPECT_EQ(back.order_type, "STP LMT");
    EXPECT_EQ(back.algo, "") << "a missing algo clears it";

    // The note of a deletion is the bare id, where a save notes the name.
    const answer gone = act("mapping_default_delete", "{\"id\":\"" + std::to_string(made_id) + "\"}");
    EXPECT_EQ(gone.status, 200) << gone.body;
    EXPECT_EQ(gone.note, std::to_string(made_id));
}

TEST_F(mapping_area, ImportsTakeTheFileFromTheBodyAndLeaveNoUploadBehind) {
    use_config("{}");
    const int64_t set = ops::set_add("Majors", 0);
    const std::string s = std::to_string(set);
    const int64_t es = contract(495512551, "ES", "FUT");
    ASSERT_NE(row_to(set, "US500", es), 0);

    views::file_answer exported;
    ASSERT_TRUE(views::file("mapping_export", {{"set", s}, {views::kViewerKey, "0"}}, exported));
    EXPECT_EQ(exported.status, 200);
    EXPECT_EQ(exported.content_type, "text/csv; charset=utf-8");
    // The file name is built from the set's name and its type tag, and the first line of the file
    // repeats both together with a format version.
    EXPECT_EQ(exported.file_name, "Majors_S-IB.csv");
    EXPECT_EQ(exported.body.rfind("# mapping set;Majors;type;S-IB;version;1\n", 0), 0u) << exported.body;

    views::file_answer missing;
    // The download's name is known, so file() returns true and describes the missing set as a 404
    // in plain text. It returns false only for a name it does not know, as "mapping_exports" shows
    // below.
    ASSERT_TRUE(views::file("mapping_export", {{views::kViewerKey, "0"}}, missing));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(missing.body, "The mapping set no longer exists.");
    views::file_answer other;
    EXPECT_FALSE(views::file("mapping_exports", {}, other));

    // The export read back into a new set: the same rows.
    const int64_t copy = ops::set_add("Copy", 0);
    // The two names show that the extension is matched without regard to letter case. The second
    // pass imports the same rows again, and the single row checked afterwards shows that they are
    // not doubled.
    for (const char* name : {"majors.CSV", "majors.csv"}) {
        const answer in = act("mapping_import", "{\"set\":" + std::to_string(copy) + ",\"filename\":\"" + name +
                                                    "\",\"data\":\"" + base64(exported.body) + "\"}");
        ASSERT_EQ(in.status, 200) << in.body;
        EXPECT_EQ(in.note, std::to_string(copy) + " " + name);
    }
    ASSERT_EQ(ops::rows(copy).size(), 1u);
    EXPECT_EQ(ops::rows(copy)[0].symbol, "US500");
    // The row points at the same stored contract as the original, so the export holds enough to
    // find it again.
    EXPECT_EQ(ops::rows(copy)[0].target_ref, es);

    // Unreadable data; a name without a usable extension is read as an older contract database (this is none).
    for (const char* data : {"", "@@@", "===="}) {
        // "@@@" lies outside the base64 alphabet and "====" is padding alone. Both must give the
        // same plain error as an empty text.
        const answer bad =
            act("mapping_import", "{\"set\":" + s + ",\"filename\":\"a.csv\",\"data\":\"" + data + "\"}");
        EXPECT_EQ(bad.status, 400) << data;
        EXPECT_EQ(error_of(bad), "The file could not be read.") << data;
    }
    for (const char* name : {"x", "x."}) {
        // The content is a valid export, so the failure comes from the name alone: the extension
        // picks the reader, not what is in the file.
        const answer legacy = act("mapping_import", "{\"set\":" + s + ",\"filename\":\"" + name + "\",\"data\":\"" +
                                                        base64(exported.body) + "\"}");
        EXPECT_EQ(legacy.status, 400) << name;
        EXPECT_EQ(error_of(legacy).rfind("Import failed: ", 0), 0u) << legacy.body;
    }
    // This action is sent no set id. Only the start of the error is compared, which leaves the
    // reader's own message free to change.
    EXPECT_EQ(
        error_of(act("mapping_import_legacy", "{\"filename\":\"old.db\",\"data\":\"" + base64("not sqlite") + "\"}"))
            .rfind("Import failed: ", 0),
        0u);

    // A shared set asks before the file is even decoded.
    give_connectors(set, 2);
    // The same unreadable data gave a 400 while the set had no connectors; now the question comes
    // first with status 200.
    const answer asked = act("mapping_import", "{\"set\":" + s + ",\"filename\":\"a.csv\",\"data\":\"@@@\"}");
    EXPECT_EQ(asked.status, 200);
    EXPECT_TRUE(parsed(asked.body).HasMember("confirm")) << asked.body;
    // Checked last so that it covers every import of this test: the two that worked, those that
    // failed while decoding or reading, and the one that stopped at the question.
    EXPECT_EQ(files_left(), "");
}

}  // namespace

}  // namespace web_area_mapping_test
