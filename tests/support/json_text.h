#pragma once
// A JSON answer read back in a test: the document, with a failed expectation naming the text when it does not parse.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace vlx_test {

inline rapidjson::Document parsed(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str(), text.size());
    EXPECT_FALSE(d.HasParseError()) << text;
    return d;
}

}  // namespace vlx_test
