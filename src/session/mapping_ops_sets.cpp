// The mapping page's gates and its operations on whole mapping sets.
#include "src/config/_config_json.h"
#include "src/config/i18n.h"
#include "src/mapping/import_csv.h"
#include "src/mapping/mapping_db.h"
#include "src/session/app.h"
#include "src/session/confirm.h"
#include "src/session/mapping_ops_text.h"

namespace core::mapping_ops {
namespace {

// Stays English here; refused and change_gate translate it at the moment of use, so the title
// follows the language of whoever calls.
const char* const page_title = i18n::mark("Symbol mapping");

// Builds what the page shows of one set. The flags are filled first because the display text is
// put together from them: a default set that came from a hub gets both remarks, the hub one first.
// The use count goes by the set's id, so it survives a rename.
set_view view_of(const mapping::set_row& s) {
    set_view v;
    v.id = s.id;
    v.name = s.name;
    v.count = s.row_count;
    v.type = s.set_type;
    v.is_template = s.owner_source_uid == 0;
    v.hub = !s.hub_from.empty();
    // Type 0 is a valid type to be the default for, so only a negative number means "no default".
    v.is_default = s.default_for >= 0;
    v.display = s.name + "  -  " + mapping::set_type_name(s.set_type);
    if (v.hub) v.display += "   " + tr_text("(read-only, from the sending copier)");
    if (v.is_default) v.display += "   " + tr_text("(default)");
    // A template is not compared at all: the test stops at the first half, and the store is asked
    // only about sets that have an owner.
    v.modified = !v.is_template && mapping::db().set_differs_from_template(s.id);
    v.used_by = connectors_using(s.id);
    return v;
}

}  // namespace

// A default answer has the code done, which is how callers tell "go on" from a refusal: they test
// the code and hand a refusal back unchanged, before the store is touched.
answer hub_gate(int64_t set) {
    if (!mapping::db().set_is_hub(set)) return answer();
    return refused(page_title,
                   tr_text("This table comes from the sending copier and is replaced by its next delivery - it "
                           "cannot be changed here.\n\nTo change it: duplicate it (an own table) and pick the "
                           "duplicate in the connector."));
}

// The hub refusal comes first and cannot be confirmed away. After that a set shared by several
// connectors is answered with a question, and the change goes through when the operation is called
// again with confirmed set.
answer change_gate(int64_t set, bool confirmed) {
    answer gate = hub_gate(set);
    if (gate.code != answer::done) return gate;
    const int n = connectors_using(set);
    // With 3 connectors and confirmed false the answer is a question with count 3; with 1
    // connector, or with the question switched off, the gate is returned as done.
    if (n < 2 || confirmed || !confirm::enabled(5)) return gate;
    mapping::set_row row;
    // The name is only for the text, so a set that cannot be found still gets its question, under
    // a neutral wording.
    const std::string name = find_set(set, row) ? "\"" + row.name + "\"" : tr_text("this table");
    gate.code = answer::question;
    gate.count = n;
    gate.title = tr_text(page_title);
    gate.message = fmt(
        "%s is used by %d connectors.\n\nA change here reaches every one of them - the table is not a copy.\n\nTo "
        "change it for one connector only: duplicate the table on the Symbol Mapping page and pick the duplicate in "
        "that connector.\n\nChange it for all %d?",
        name, n, n);
    return gate;
}

std::vector<set_view> sets() {
    std::vector<set_view> out;
    for (const auto& s : mapping::db().sets()) out.push_back(view_of(s));
    return out;
}

int64_t set_add(const std::string& name, int type) { return mapping::db().set_create(name, std::string(), type); }

int64_t set_copy(int64_t set, const std::string& name) { return mapping::db().set_copy(set, name); }

// Takes the hub gate alone and asks no question about shared use: the connectors are counted by
// set id, and a new name leaves that id as it is.
answer set_rename(int64_t set, const std::string& name) {
    answer gate = hub_gate(set);
    if (gate.code != answer::done) return gate;
    return outcome(mapping::db().set_rename(set, name), set, i18n::mark("Rename mapping set"),
                   i18n::mark("The set could not be renamed - the name is probably in use."));
}

// The gate runs before the store looks at the set, so a shared set may first raise the question
// and then still fail because it is not empty.
answer set_retype(int64_t set, int type, bool confirmed) {
    answer gate = change_gate(set, confirmed);
    if (gate.code != answer::done) return gate;
    return outcome(mapping::db().set_retype(set, type), set, i18n::mark("Edit mapping set"),
                   i18n::mark("The type can only be changed while the set is empty."));
}

// One connector is enough to refuse, where change_gate starts at two, and there is no confirmed
// flag to get past it: the connectors have to be moved to another table first.
answer set_delete(int64_t set) {
    const int n = connectors_using(set);
    if (n > 0)
        return refused(page_title,
                       fmt("This mapping table is used by %d connector(s) and cannot be deleted.\n\nAssign a "
                                "different table in those connectors first - a connector without a table copies "
                                "nothing.",
                                n));
    return outcome(mapping::db().set_delete(set), set, i18n::mark("Delete mapping set"),
                   i18n::mark("The set could not be deleted."));
}

answer set_use_as_default(int64_t set) {
    // The default of its own type: a connector without a set of its own gets the default of its direction, and a
    // set of another type would refuse every symbol there.
    mapping::set_row row;
    // find_set must come first, as it fills the type that the range test reads. An unknown set or
    // a type outside 0 to 3 makes known false, the store is then not called, and the operation
    // answers as failed.
    const bool known = find_set(set, row) && row.set_type >= 0 && row.set_type <= 3;
    return outcome(known && mapping::db().set_default_for(set, row.set_type), set, i18n::mark("Use as default"),
                   i18n::mark("The set could not be made the default."));
}

answer set_update_from_template(int64_t set) {
    answer gate = hub_gate(set);
    if (gate.code != answer::done) return gate;
    return outcome(mapping::db().set_update_from_template(set), set, i18n::mark("Update from template"),
                   i18n::mark("The set could not be updated."));
}

}  // namespace core::mapping_ops
