// Every image the screens ask for by name is compiled into the library and decodes; a name it
// does not hold is said once.

#include <gtest/gtest.h>

#include <string>

#include "kestrova/core/BundledImages.h"
#include "kestrova/core/Util.h"
#include "kestrova/platform/uikit/UIImage.h"

namespace {

TEST(ResourcesTest, EveryNamedImageOfTheScreensDecodes) {
    for (const char* name : {"tap",
                             "headphone",
                             "info",
                             "offer",
                             "close",
                             "check_mark",
                             "info_selected",
                             "offer_icon",
                             "support_icon",
                             "email_icon",
                             "messenger_icon",
                             "kestrova_logo",
                             "card",
                             "cvv",
                             "bd",
                             "delete_card",
                             "visa",
                             "master",
                             "amex",
                             "visa_card_active",
                             "visa_card_inactive",
                             "master_card_active",
                             "master_card_inactive",
                             "american_express_active",
                             "american_express_inactive"}) {
        auto image = kestrova::bundledImage(name);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
        EXPECT_EQ(image->name(), name);
        EXPECT_EQ(kestrova::bundledImage(name), image) << "decoded once, then handed out again";
    }
}

// A screen that asks for an image the library lacks shows none, and the host's developer learns
// why on standard error once, not on every redraw. Once in the process's life: each run of the
// test asks for a name of its own.
TEST(ResourcesTest, AMissingImageIsReportedOnce) {
    static int runs = 0;
    const std::string name = "an image no screen has, " + std::to_string(++runs);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kestrova::imageFromBundle(name), nullptr);
    EXPECT_EQ(kestrova::imageFromBundle(name), nullptr);
    EXPECT_EQ(kestrova::imageFromBundle(""), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const auto first = said.find("\"" + name + "\"");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(name, first + name.size() + 2), std::string::npos) << said;
    EXPECT_NE(said.find("Kestrova"), std::string::npos) << said;
}

}  // namespace
