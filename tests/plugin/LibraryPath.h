// Where the build puts the libraries the plug-in tests load: beside the test programs.
#pragma once

#include <string>

namespace plugin_test {

std::string LibraryPath(const std::string& fileName);

}  // namespace plugin_test
