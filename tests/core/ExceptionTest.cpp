/*
 * Checks Exception's message for each constructor and factory, and that printf-style formatting
 * through Create keeps at most 1023 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/Exception.h"

namespace {

TEST(Exception, MessagesFromEveryConstructor) {
    EXPECT_STREQ(Exception().what(), "");
    const Exception original(std::string("device lost"));
    const Exception copy(original);
    EXPECT_STREQ(copy.what(), "device lost");
    EXPECT_STREQ(Exception::Create("code %d: %s", 42, "busy").what(), "code 42: busy");
    EXPECT_STREQ(MakeException("%s=%.1f", "rate", 2.5).what(), "rate=2.5");
}

TEST(Exception, FormatIsCutAt1023Characters) {
    struct Case {
        size_t length;
        size_t expected;
    };
    // Cases around the limit: lengths up to 1023 pass whole, 1024 and 2000 keep only their first
    // 1023 characters, and an empty input gives an empty message.
    for (const Case& c : {Case{0, 0}, Case{1022, 1022}, Case{1023, 1023}, Case{1024, 1023}, Case{2000, 1023}}) {
        const std::string text(c.length, 'x');
        const std::string message = Exception::Create("%s", text.c_str()).what();
        EXPECT_EQ(message, text.substr(0, c.expected)) << "input length " << c.length;
    }
}

}  // namespace
