// Libraries by their Windows names: present, absent, blocked, and found from a module's own path.
#include <gtest/gtest.h>
#include <windows.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "VskWin32Test.h"

namespace {

using AnswerFn = int (*)();
// `kModule` is the library's Windows-style name; the file on disk is `libvesk_test_module.so`, as
// the path checks further down show.
const wchar_t kModule[] = L"vesk_test_module.dll";

// Returns -1 when the export is missing, so a failed lookup can't be mistaken for the module's
// answer of 42.
int CallAnswer(HMODULE module) {
    auto answer = reinterpret_cast<AnswerFn>(GetProcAddress(module, "VskTestModule_Answer"));
    return answer != nullptr ? answer() : -1;
}

// A null module gives the running program's path; the string takes the returned length, so a path
// longer than `MAX_PATH` comes back cut short.
std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return std::wstring(path, length);
}

// Returns everything before the last backslash; a path with no backslash comes back whole, because
// `rfind` gives npos.
std::wstring Folder(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

TEST(Win32Module, NamesThatFindTheBuiltLibrary) {
    const std::wstring folder = Folder(ModulePath(nullptr));  // tests run beside the libraries
    // The names cover the Windows name, the name without an extension, the file's real name and an
    // absolute path. Each one must reach the same library.
    const std::wstring names[] = {kModule, L"vesk_test_module", L"libvesk_test_module.so",
                                  folder + L"\\vesk_test_module.dll"};
    for (const auto& name : names) {
        // The narrowing copy only keeps ASCII names readable, and these names are ASCII.
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        HMODULE module = LoadLibraryW(name.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(CallAnswer(module), 42);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(Win32Module, AbsentAndBlockedLibrariesFail) {
    EXPECT_EQ(LoadLibraryW(L"vesk_no_such_module.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // A folder that does not exist also fails, but the error code is not checked here.
    EXPECT_EQ(LoadLibraryW(L"\\no\\such\\folder\\vesk_test_module.dll"), nullptr);

    // Blocking a name makes an existing library fail as if it were absent; unblocking it makes the
    // same name load again.
    VskWin32_SetLibraryBlocked(kModule, TRUE);
    EXPECT_EQ(LoadLibraryW(kModule), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    VskWin32_SetLibraryBlocked(kModule, FALSE);
    HMODULE module = LoadLibraryW(kModule);
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
}

TEST(Win32Module, ProcAddressesAndLoadCounts) {
    HMODULE first = LoadLibraryW(kModule);
    HMODULE second = LoadLibraryW(kModule);
    ASSERT_NE(first, nullptr);
    // Loading the same library twice returns the same handle and raises its load count.
    EXPECT_EQ(first, second);
    EXPECT_EQ(GetProcAddress(first, "VskTestModule_NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(CallAnswer(second), 42);  // one load is still held
    EXPECT_TRUE(FreeLibrary(second));
    // The second free drops the count to zero, so a third free of the now-stale handle fails.
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetProcAddress(nullptr, "VskTestModule_Answer"), nullptr);
}

TEST(Win32Module, OwnPathLeadsToALibraryBesideIt) {
    // The plug-in's way to its neighbour: the module holding one of its functions, its path,
    // the folder before the last backslash, then "\name.dll".
    MEMORY_BASIC_INFORMATION info{};
    // `VirtualQuery` on a function's address gives the allocation base of the image holding it,
    // which serves as that module's handle.
    ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(&CallAnswer), &info, sizeof(info)), sizeof(info));
    const std::wstring path = ModulePath(static_cast<HMODULE>(info.AllocationBase));
    ASSERT_FALSE(path.empty());
    // Module paths use backslashes only, which `Folder` depends on.
    EXPECT_EQ(path.find(L'/'), std::wstring::npos);
    EXPECT_EQ(path, ModulePath(nullptr));  // the test program itself

    HMODULE module = LoadLibraryW((Folder(path) + L"\\" + kModule).c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(CallAnswer(module), 42);

    // And back: an address inside the library belongs to the module LoadLibraryW returned.
    ASSERT_EQ(VirtualQuery(reinterpret_cast<LPCVOID>(GetProcAddress(module, "VskTestModule_Answer")), &info,
                           sizeof(info)),
              sizeof(info));
    EXPECT_EQ(static_cast<HMODULE>(info.AllocationBase), module);
    const std::wstring libraryPath = ModulePath(module);
    // The path reports the library's real file name, not the Windows name it was loaded by.
    EXPECT_EQ(libraryPath.substr(libraryPath.rfind(L'\\')), L"\\libvesk_test_module.so");
    EXPECT_EQ(Folder(libraryPath), Folder(path));
    FreeLibrary(module);
}

TEST(Win32Module, ModuleFileNameIsCutToTheBuffer) {
    const std::wstring full = ModulePath(nullptr);
    wchar_t small[8];
    // When the buffer is too small, the call returns the buffer size and fills in 7 characters
    // plus the terminator, so 8 comes back together with `ERROR_INSUFFICIENT_BUFFER`.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 8), 8u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(small), full.substr(0, 7));

    int local = 0;
    EXPECT_EQ(VirtualQuery(&local, nullptr, 0), 0u);
    MEMORY_BASIC_INFORMATION info{};
    // Stack addresses give 0 here, so only module memory is described.
    EXPECT_EQ(VirtualQuery(&local, &info, sizeof(info)), 0u);  // the stack is no module
}

TEST(Win32Module, DllDirectoryIsSearchedFirst) {
    namespace fs = std::filesystem;
    // The process id keeps the temporary folder apart between concurrent test runs.
    const fs::path folder = fs::temp_directory_path() / ("vesk_dll_dir_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::wstring here = Folder(ModulePath(nullptr));
    std::string source(here.begin(), here.end());
    // Backslashes become slashes so that `std::filesystem` can use the folder on the host.
    std::replace(source.begin(), source.end(), '\\', '/');
    fs::copy_file(fs::path(source) / "libvesk_test_module.so", folder / "libvesk_moved_module.so",
                  fs::copy_options::overwrite_existing);

    // Before the directory is set, the moved library is found in none of the searched places.
    EXPECT_EQ(LoadLibraryW(L"vesk_moved_module.dll"), nullptr);
    EXPECT_TRUE(SetDllDirectoryW(folder.wstring().c_str()));
    HMODULE module = LoadLibraryW(L"vesk_moved_module.dll");
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(CallAnswer(module), 42);
    if (module != nullptr) FreeLibrary(module);
    // Passing null clears the directory again, so later tests see the default search order.
    EXPECT_TRUE(SetDllDirectoryW(nullptr));
    fs::remove_all(folder);
}

}  // namespace
