// Fuzz target: any input either parses or is refused with a ParsingException; what parses is written
// back in both modes, and the written text must parse again (the compact form to the same value).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "src/xml/Reader.h"
#include "src/xml/Writer.h"

namespace {

std::unique_ptr<xml::Document> Parse(const std::string& text) {
    xml::Parser parser(true);
    return std::unique_ptr<xml::Document>(parser.Parse(text.data(), static_cast<int>(text.size()), nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<xml::Document> document;
    try {
        document = Parse(input);
    } catch (const xml::ParsingException&) {
        return 0;
    }
    xml::Element& root = document->GetRoot("");
    if (document->GetByUID(root.GetUID()) != &root) __builtin_trap();

    std::string compact;
    xml::GenerateContext context(compact, nullptr, 1);
    root.GenerateXML(context);
    compact.resize(static_cast<std::size_t>(context.GetPosition() + 1));

    document->SetBufferSize(0);
    std::string indented = document->GenerateXML();
    try {
        std::unique_ptr<xml::Document> again = Parse(compact);
        xml::Element& copy = again->GetRoot("");
        if (copy.GetValue() != root.GetValue() || copy.GetAttributes().size() != root.GetAttributes().size())
            __builtin_trap();
        Parse(indented);
    } catch (const xml::ParsingException&) {
        __builtin_trap();
    }
    return 0;
}
