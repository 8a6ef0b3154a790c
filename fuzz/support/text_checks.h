#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// The text without any of the `dropped` bytes. Compiled outside the coverage
// instrumentation: the fuzzers run it over long texts on every input.
std::string WithoutBytes(std::string_view text, std::string_view dropped);

}  // namespace testing_support
