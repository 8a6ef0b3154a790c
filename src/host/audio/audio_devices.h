#pragma once

#include <string>
#include <vector>

namespace host {

// The audio outputs SDL sees, by the names --audio=device:NAME takes, in SDL's order; empty
// (with *error set) when SDL2 is missing or its audio cannot start.
std::vector<std::string> AudioOutputNames(std::string* error);

// --audio=list: the names one a line, or nothing.
std::string AudioOutputListing();

// Whether SDL sees an output of that name; when not, *error says so and names those it
// sees.
bool AudioOutputPresent(const std::string& name, std::string* error);

}  // namespace host
