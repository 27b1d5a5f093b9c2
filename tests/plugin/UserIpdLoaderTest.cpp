// Loading the user's IPD from the library beside the plug-in.
#include <gtest/gtest.h>

#include <windows.h>

#include "UserIpdLoader.h"
#include "VskWin32Test.h"

namespace {

#ifdef KORVEL_WITHOUT_ENTRY

// The library is found but lacks the entry. Load fails, the IPD reads 0 and Unload has nothing to
// free.
TEST(UserIpdLoaderTest, LibraryWithoutTheEntryIsAFailedLoad) {
    UserIpdLoader loader;
    EXPECT_FALSE(loader.Load());
    EXPECT_EQ(loader.GetUserIpd(), 0.0f);
    EXPECT_FALSE(loader.Unload()) << "the library was let go again";
}

#else

TEST(UserIpdLoaderTest, ReadsTheIpdInMetres) {
    UserIpdLoader loader;
    ASSERT_TRUE(loader.Load());
    // The IPD reads 0.064 m. After Unload the getter returns 0, and a second Unload returns false.
    EXPECT_FLOAT_EQ(loader.GetUserIpd(), 0.064f);
    EXPECT_TRUE(loader.Load()) << "a second load keeps the first";
    EXPECT_TRUE(loader.Unload());
    EXPECT_EQ(loader.GetUserIpd(), 0.0f) << "no call into a freed library";
    EXPECT_FALSE(loader.Unload());
}

TEST(UserIpdLoaderTest, MissingLibraryIsAFailedLoad) {
    // Blocking the library makes Load fail. Unblocking it lets a later Load on the same loader
    // succeed, so a failed load can be retried.
    VskWin32_SetLibraryBlocked(L"korvel.dll", TRUE);
    UserIpdLoader loader;
    EXPECT_FALSE(loader.Load());
    EXPECT_EQ(loader.GetUserIpd(), 0.0f);
    EXPECT_FALSE(loader.Unload());
    VskWin32_SetLibraryBlocked(L"korvel.dll", FALSE);
    EXPECT_TRUE(loader.Load());
}

#endif

}  // namespace
