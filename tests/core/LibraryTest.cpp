/*
 * Checks the core shared library from outside: its dynamic symbol table must hold exactly the
 * expected exports, and it must unload cleanly without VSK_OnDestroy_PC. The first test runs nm in
 * a child process and collects the defined names. The second test opens the library with dlopen
 * and calls VSK_ConnectClient and VSK_Start_PC in both orders. It then checks that exactly three
 * worker threads start and that all of them end once dlclose returns.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "ChildProcess.h"
#include "ScopedWorkingDirectory.h"
#include "Threads.h"

namespace {

using namespace vesk::test;

TEST(Library, ExportsExactlyTheInterfaceNames) {
    ChildProcess nm(VESK_NM, {"-D", "--defined-only", "--format=posix", VESK_CORE_LIBRARY});
    std::set<std::string> exported;
    while (std::optional<std::string> line = nm.ReadLine(std::chrono::seconds(60))) {
        // With the POSIX format each line starts with the symbol name and a space; if a line has
        // no space, find gives npos and the whole line is kept.
        exported.insert(line->substr(0, line->find(' ')));
    }
    // Asserted only after the output is drained, so a failing nm shows its stderr.
    ASSERT_EQ(nm.Wait(std::chrono::seconds(60)), 0) << nm.ReadError(std::chrono::seconds(1));
    const std::set<std::string> expected = {
        "VSK_Start_PC",     "VSK_OnDestroy_PC",         "VSK_Update_PC",         "VSK_ConnectClient",
        "VSK_ClientIsReady", "VSK_GetPredictedHeadPose", "VSK_GetControllerData", "VSK_GetEyeData",
        "VSK_PushToBuffer", "VSK_StartEncode",          "VSK_EncodeFrame",       "VSK_ShutdownEncode",
        "RegisterDebugCallback_Core", "UnityPluginLoad",        "UnityPluginUnload",
    };
    // Set equality fails on a missing export and on any extra one alike.
    EXPECT_EQ(exported, expected);
}

template <typename Function>
Function Lookup(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    // Non-fatal, so the test goes on and the failure names the symbol.
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Function>(symbol);
}

// A host that unloads the library without VSK_OnDestroy_PC, the service link still working.
TEST(Library, UnloadWithoutDestroyJoinsTheWorkersAndUnloads) {
    ScopedWorkingDirectory directory;
    const int baseline = BaselineThreadCount();

    // Either call order must give the same single pool.
    for (bool connectFirst : {true, false}) {
        SCOPED_TRACE(connectFirst ? "connect first" : "start first");
        void* library = dlopen(VESK_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto start = Lookup<void (*)()>(library, "VSK_Start_PC");
        const auto connect = Lookup<void (*)(const char*, int32_t)>(library, "VSK_ConnectClient");
        const auto ready = Lookup<bool (*)()>(library, "VSK_ClientIsReady");
        if (connectFirst) {
            connect("127.0.0.1", 9);
            start();
        } else {
            start();
            connect("127.0.0.1", 9);
        }
        EXPECT_FALSE(ready());
        // One pool of three workers.
        EXPECT_TRUE(WaitForThreadsAtLeast(baseline + 3));
        EXPECT_TRUE(WaitForThreadsAtMost(baseline + 3)) << CountThreads() - baseline << " threads started";

        EXPECT_EQ(dlclose(library), 0);
        EXPECT_TRUE(WaitForThreadsAtMost(baseline)) << CountThreads() - baseline << " threads left";
        // RTLD_NOLOAD returns null only when the library is no longer resident.
        EXPECT_EQ(dlopen(VESK_CORE_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "library stayed loaded";
    }
}

}  // namespace
