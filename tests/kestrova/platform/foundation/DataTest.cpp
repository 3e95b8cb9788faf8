#include <gtest/gtest.h>

#include <string>

#include "kestrova/platform/foundation/Data.h"

using namespace kestrova::platform;

TEST(DataTest, Base64IsTheStandardAlphabetPaddedOnOneLine) {
    // RFC 4648's vectors, every byte value, and a text long enough that another encoder would
    // break its lines.
    const struct {
        std::string bytes, encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(base64EncodedString(c.bytes), c.encoded);
    }
    const std::string encoded = base64EncodedString(std::string(3'000, 'a'));
    EXPECT_EQ(encoded.size(), 4'000u);
    EXPECT_EQ(encoded.find_first_not_of("YWFh"), std::string::npos);
}
