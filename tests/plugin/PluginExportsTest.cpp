// The shipped plug-in exports Unity's two entries and the three preview exports, nothing else.
#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "PluginFixture.h"

namespace {

// Names of the functions and objects a shared library defines and exports.
std::set<std::string> ExportedNames(const std::string& path) {
    // Reads the whole file and walks its section headers as a 64-bit ELF. A file shorter than an
    // ELF header, including one that could not be opened, gives an empty set, which fails the
    // comparison in the test.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // A dynamic symbol table's sh_link names the section holding its symbol names, and st_name
        // is an offset into that section.
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            const Elf64_Sym& symbol = symbols[s];
            const int type = ELF64_ST_TYPE(symbol.st_info);
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Only symbols defined in this file are kept, and only functions or objects that are
            // global or weak with default visibility: those another module can bind to.
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
            if (binding != STB_GLOBAL && binding != STB_WEAK) continue;
            if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) continue;
            names.insert(bytes.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(PluginExportsTest, ExportsExactlyTheFiveEntries) {
    std::set<std::string> names = ExportedNames(plugin_test::LibraryPath("libUnityVeskVR.so"));
    // _init and _fini are dropped, so the set is compared against exactly the five named entries.
    names.erase("_init");
    names.erase("_fini");
    EXPECT_EQ(names, (std::set<std::string>{"UnityPluginLoad", "UnityPluginUnload", "VeskPlugin_ConnectDirectPreview",
                                            "VeskPlugin_GetSubmitIndex", "SetUserDefinedSettings"}));
}

}  // namespace
