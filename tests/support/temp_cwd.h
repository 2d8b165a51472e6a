#pragma once
// A fresh temporary folder that is the process's current folder while the object lives; the previous current
// folder comes back when it goes. For code that reads and writes fixed names in the current folder.
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vlx_test {

class temp_cwd : public temp_dir {
public:
    temp_cwd();
    ~temp_cwd();

private:
    std::filesystem::path previous_;
};

}  // namespace vlx_test
