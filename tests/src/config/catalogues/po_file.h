#pragma once
// The entries of a PO file as written (the template and the catalogues): context, source text and translation, in
// file order, the header entry left out. Only the form the catalogues use: msgctxt, msgid, msgstr, quoted lines.
#include <filesystem>
#include <string>
#include <vector>

namespace catalogue_check {

struct po_entry {
    bool has_context = false;
    std::string context, id, str;
    std::string key() const { return has_context ? context + '\x04' + id : id; }
};

// False when the file cannot be read.
bool read_po(const std::filesystem::path& file, std::vector<po_entry>& out);

}  // namespace catalogue_check
