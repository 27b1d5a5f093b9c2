// Loading libraries by their Windows names, and finding the module that holds an address.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Text.h"
#include "VskWin32Test.h"

using vsk::win32::Utf8ToWide;
using vsk::win32::WideToUtf8;

namespace {

// One entry per module base, holding the dlopen handle that is used for lookups and freeing.
struct LoadedLibrary {
    void* handle = nullptr;
    // Number of LoadLibraryW calls not yet matched by FreeLibrary.
    unsigned loads = 0;
    std::string file;  // the mapped file name, lower case
};

struct ModuleRegistry {
    std::mutex mutex;
    std::map<HMODULE, LoadedLibrary> loaded;  // by LoadLibraryW, with its count of loads
    std::string dllDirectory;
    std::set<std::string> blocked;  // file names, lower case
};

ModuleRegistry& Registry() {
    // Never destroyed, so loads and frees made while the process exits still find it.
    static ModuleRegistry* registry = new ModuleRegistry();
    return *registry;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

struct LibraryPath {
    std::string folder;  // empty for a bare name
    std::string file;    // the Linux file name
};

// "C:\x\Name.dll" -> {"C:/x", "libName.so"}; a name without extension is taken as a .dll.
LibraryPath MapLibraryName(LPCWSTR name) {
    // Examples: C:\x\Foo.DLL gives folder C:/x and file libFoo.so; vulkan-1 gives libvulkan-1.so;
    // libm.so.6, which has a dot but no .dll, is kept as it is.
    std::string path = WideToUtf8(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    LibraryPath result;
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) {
        result.folder = slash == 0 ? "/" : path.substr(0, slash);
        path = path.substr(slash + 1);
    }
    const std::string lower = Lower(path);
    // The extension test ignores case but the stem keeps its case; a bare .dll of 4 characters
    // fails the length test and is kept as it is.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0) {
        result.file = "lib" + path.substr(0, path.size() - 4) + ".so";
    } else if (path.find('.') == std::string::npos) {
        result.file = "lib" + path + ".so";
    } else {
        result.file = path;
    }
    return result;
}

std::string JoinPath(const std::string& folder, const std::string& file) {
    return folder.empty() || folder.back() == '/' ? folder + file : folder + "/" + file;
}

HMODULE BaseOfHandle(void* handle) {
    link_map* map = nullptr;
    // HMODULE is the base at which the object is mapped: the dynamic section l_ld lies inside the
    // object, and dladdr reports that object's base, the same value VirtualQuery gives as
    // AllocationBase.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    Dl_info info{};
    if (dladdr(map->l_ld, &info) == 0) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

struct ModuleFile {
    std::string path;
    bool isExecutable = false;
};

// The module mapped at base, found among the loaded objects.
std::optional<ModuleFile> FindModule(HMODULE base) {
    // dl_iterate_phdr reports the main program first and with an empty name, so first marks it and
    // callers then use ExecutablePath.
    struct Search {
        uintptr_t base;
        std::optional<ModuleFile> found;
        bool first = true;
    } search{reinterpret_cast<uintptr_t>(base), std::nullopt, true};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const bool first = s->first;
            s->first = false;
            uintptr_t lowest = UINTPTR_MAX;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min<uintptr_t>(lowest, info->dlpi_phdr[i].p_vaddr);
            }
            if (lowest == UINTPTR_MAX) return 0;
            const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
            // The mapping base is dlpi_addr plus the lowest loadable segment address rounded down
            // to a page, which is the value dladdr reports as dli_fbase; e.g. a
            // position-independent library with dlpi_addr 0x7f0000000000 and lowest p_vaddr 0 has
            // base 0x7f0000000000.
            if (info->dlpi_addr + (lowest & ~(page - 1)) != s->base) return 0;
            s->found = ModuleFile{info->dlpi_name != nullptr ? info->dlpi_name : "", first};
            return 1;
        },
        &search);
    return search.found;
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    // readlink does not terminate the text, so its length is used; on failure the path is empty.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

// Where this library lies: the system's libraries are built into the same folder. Found here
// rather than left to the loader, whose search from this library a sanitizer's dlopen hides.
std::string OwnFolder() {
    Dl_info info{};
    // The address of LoadLibraryW lies inside this library, so dladdr names this library's file.
    if (dladdr(reinterpret_cast<const void*>(&LoadLibraryW), &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FullPath(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

FARPROC LookUp(void* handle, LPCSTR name) {
    void* symbol = dlsym(handle, name);
    return reinterpret_cast<FARPROC>(symbol);
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (lpLibFileName == nullptr || *lpLibFileName == L'\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LibraryPath path = MapLibraryName(lpLibFileName);
    auto& registry = Registry();
    std::vector<std::string> candidates;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Blocking is by mapped file name in lower case, so once Foo is blocked, Foo, foo.dll and
        // libfoo.so are all refused.
        if (registry.blocked.count(Lower(path.file)) != 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        if (!path.folder.empty()) {
            candidates.push_back(JoinPath(path.folder, path.file));
        } else {
            const std::string own = OwnFolder();
            if (!own.empty()) candidates.push_back(JoinPath(own, path.file));
            if (!registry.dllDirectory.empty()) candidates.push_back(JoinPath(registry.dllDirectory, path.file));
            candidates.push_back(path.file);  // the loader's search path
        }
    }
    // Not under the lock: a library's initialisers may load libraries themselves.
    for (const auto& candidate : candidates) {
        // RTLD_NOW makes an unresolved symbol fail the load here rather than at first call, which
        // moves on to the next candidate; RTLD_LOCAL keeps the library's symbols out of the global
        // scope seen by later loads.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        HMODULE module = BaseOfHandle(handle);
        // An object whose base cannot be found is closed, because it could not be named by an
        // HMODULE.
        if (module == nullptr) {
            dlclose(handle);
            continue;
        }
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Loading the same module again, under any name, reaches the same entry and raises its
        // count; each dlopen holds its own reference, which FreeLibrary's dlclose returns.
        auto& entry = registry.loaded[module];
        entry.handle = handle;
        entry.file = Lower(path.file);
        ++entry.loads;
        return module;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE hLibModule) {
    // Each call undoes one LoadLibraryW; the entry goes at a count of 0, and dlclose runs outside
    // the lock because finalisers may free libraries themselves.
    auto& registry = Registry();
    void* handle = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.loaded.find(hLibModule);
        if (it == registry.loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        handle = it->second.handle;
        if (--it->second.loads == 0) registry.loaded.erase(it);
    }
    dlclose(handle);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // Small values are export ordinals, which shared objects do not have.
    if (hModule == nullptr || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) {
        SetLastError(hModule == nullptr ? ERROR_INVALID_HANDLE : ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC proc = nullptr;
    {
        auto& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.loaded.find(hModule);
        if (it != registry.loaded.end()) {
            // A module from LoadLibraryW is searched with its own handle, and dlsym also searches
            // the libraries that module depends on.
            proc = LookUp(it->second.handle, lpProcName);
            if (proc == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
            return proc;
        }
    }
    // A module the process holds otherwise (e.g. found with VirtualQuery).
    const auto module = FindModule(hModule);
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The program itself is reached through dlopen(nullptr), and any other object through
    // RTLD_NOLOAD, which gives a handle only if the object is already loaded and never maps a new
    // copy. The handle is closed at once, returning the reference just taken.
    void* handle = module->isExecutable ? dlopen(nullptr, RTLD_NOW) : dlopen(module->path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        proc = LookUp(handle, lpProcName);
        dlclose(handle);
    }
    if (proc == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}

BOOL SetDllDirectoryW(LPCWSTR lpPathName) {
    // A null path clears the folder, and LoadLibraryW skips an empty one.
    std::string folder = lpPathName != nullptr ? WideToUtf8(lpPathName) : std::string();
    std::replace(folder.begin(), folder.end(), '\\', '/');
    auto& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.dllDirectory = folder;
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string path;
    if (hModule == nullptr) {
        path = ExecutablePath();
    } else {
        const auto module = FindModule(hModule);
        if (!module) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path = module->isExecutable ? ExecutablePath() : FullPath(module->path);
    }
    std::replace(path.begin(), path.end(), '/', '\\');
    const std::wstring wide = Utf8ToWide(path);
    // The path is looked up first, so an unknown module reports ERROR_MOD_NOT_FOUND even when no
    // buffer is given.
    if (nSize == 0 || lpFilename == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // E.g. a 10-character path with nSize 5 copies 4 characters and the terminator and returns 5.
    if (wide.size() >= nSize) {
        // Cut to the buffer, terminated, as Windows does.
        std::wmemcpy(lpFilename, wide.data(), nSize - 1);
        lpFilename[nSize - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::wmemcpy(lpFilename, wide.c_str(), wide.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

SIZE_T VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength) {
    if (lpBuffer == nullptr || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    Dl_info info{};
    if (lpAddress == nullptr || dladdr(lpAddress, &info) == 0 || info.dli_fbase == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    *lpBuffer = MEMORY_BASIC_INFORMATION{};
    // The region is the one page holding the address, e.g. 0x7f0000001234 with 4096-byte pages
    // gives 0x7f0000001000; protection, state and type are fixed values, not read from the
    // mapping.
    lpBuffer->BaseAddress = reinterpret_cast<PVOID>(reinterpret_cast<uintptr_t>(lpAddress) & ~(page - 1));
    lpBuffer->AllocationBase = info.dli_fbase;
    lpBuffer->AllocationProtect = PAGE_EXECUTE_READ;
    lpBuffer->RegionSize = page;
    lpBuffer->State = MEM_COMMIT;
    lpBuffer->Protect = PAGE_EXECUTE_READ;
    lpBuffer->Type = MEM_IMAGE;
    return sizeof(MEMORY_BASIC_INFORMATION);
}

void VskWin32_SetLibraryBlocked(LPCWSTR name, BOOL blocked) {
    // Blocking works on the mapped file name, so every spelling that maps to the same file is
    // covered; a null name does nothing.
    if (name == nullptr) return;
    const std::string file = Lower(MapLibraryName(name).file);
    auto& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (blocked) {
        registry.blocked.insert(file);
    } else {
        registry.blocked.erase(file);
    }
}

DWORD VskWin32_GetLibraryLoadCount(LPCWSTR name) {
    if (name == nullptr) return 0;
    const std::string file = Lower(MapLibraryName(name).file);
    auto& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    DWORD loads = 0;
    // The same file may sit under several bases, so the counts of all matching entries are summed.
    for (const auto& entry : registry.loaded) {
        if (entry.second.file == file) loads += entry.second.loads;
    }
    return loads;
}
