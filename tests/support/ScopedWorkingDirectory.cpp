/*
 * Creates a unique directory under the system temporary directory with mkdtemp and makes it
 * current, remembering the previous working directory. The destructor switches back first, then
 * removes the tree, ignoring errors from both.
 */
#include "ScopedWorkingDirectory.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace vesk::test {

ScopedWorkingDirectory::ScopedWorkingDirectory() : mPrevious(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    mPath = pattern;
    std::filesystem::current_path(mPath);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(mPrevious, ignored);
    std::filesystem::remove_all(mPath, ignored);
}

}  // namespace vesk::test
