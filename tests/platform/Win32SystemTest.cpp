// Time, debug output and text conversion.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "VskWin32Test.h"

namespace {

TEST(Win32Time, PerformanceCounterIsMonotonicAtTenMegahertz) {
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // The counter runs at a fixed 10 MHz here, so 20 ms of sleep must advance it by at least 20 *
    // 10,000,000 / 1000 = 200,000 ticks.
    EXPECT_EQ(frequency.QuadPart, 10000000);
    LARGE_INTEGER before{}, after{};
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    Sleep(20);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_GE(after.QuadPart - before.QuadPart, 20 * frequency.QuadPart / 1000);  // slept at least that long
    // The union's named low part and its anonymous-struct low part must read the same bits.
    EXPECT_EQ(before.u.LowPart, before.LowPart);
    // A null output pointer must be reported as failure rather than written to.
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(Win32Debug, OutputReachesTheHook) {
    std::string recorded;
    // The hook appends each message to the string passed as its context; the null hook and context
    // set further down remove it again.
    VskWin32_SetDebugOutputHook([](const char* text, void* context) { *static_cast<std::string*>(context) += text; },
                                &recorded);
    OutputDebugStringA("Failed to create vertex shader.\n");
    // A null message must add nothing, since the expected record holds only the first string.
    OutputDebugStringA(nullptr);
    VskWin32_SetDebugOutputHook(nullptr, nullptr);
    OutputDebugStringA("not recorded\n");
    EXPECT_EQ(recorded, "Failed to create vertex shader.\n");
}

TEST(Win32Text, WideToUtf8) {
    const wchar_t text[] = L"GPU \u00fc \u20ac \U0001F600";
    const char expected[] = "GPU \xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80";
    // With a null buffer and size 0 the call returns the bytes needed, and length -1 counts the
    // terminator: 4 for the leading text, 2, 3 and 4 for the three escaped characters, 2 spaces
    // and 1 terminator make 16.
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(needed, static_cast<int>(sizeof(expected)));  // with the terminator
    std::string out(needed, '\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), needed, nullptr, nullptr), needed);
    EXPECT_STREQ(out.c_str(), expected);

    char small[4];
    // Four bytes cannot hold the 16 the conversion needs, so it returns 0 and sets the buffer
    // error.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, -1, small, sizeof(small), nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // Converting to code page 1252 must fail with an invalid-parameter error, not the buffer
    // error.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, small, sizeof(small), nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
