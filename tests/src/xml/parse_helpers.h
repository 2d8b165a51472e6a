#pragma once
// Small helpers shared by the XML tests: parse a text and report the outcome.
#include <memory>
#include <string>

#include "src/xml/Reader.h"

namespace xml_test {

struct Outcome {
    std::unique_ptr<xml::Document> document;
    int code = 0;  // 0: parsed
    int line = 0;
    int column = 0;
};

inline Outcome ParseText(const std::string& text, bool index = false, const char* rootName = nullptr) {
    Outcome out;
    xml::Parser parser(index);
    try {
        out.document.reset(parser.Parse(text.data(), static_cast<int>(text.size()), rootName));
    } catch (const xml::ParsingException& e) {
        out.code = e.GetError();
        out.line = e.GetLine();
        out.column = e.GetColumn();
    }
    return out;
}

}  // namespace xml_test
