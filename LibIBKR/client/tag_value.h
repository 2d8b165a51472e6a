#pragma once
// Tag/value pairs: algorithm parameters, options lists. Lists hold shared pointers, and an entry may be null.
#include <memory>
#include <string>
#include <vector>

namespace tws {

struct TagValue {
    TagValue() = default;
    TagValue(std::string t, std::string v) : tag(std::move(t)), value(std::move(v)) {}
    std::string tag;
    std::string value;
};

using TagValueSPtr = std::shared_ptr<TagValue>;
using TagValueList = std::vector<TagValueSPtr>;
using TagValueListSPtr = std::shared_ptr<TagValueList>;

}  // namespace tws
