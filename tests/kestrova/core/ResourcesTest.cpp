// Every image the screens ask for by name is among the library's resources and decodes.

#include <gtest/gtest.h>

#include "platform/uikit/UIImage.h"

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
        auto image = platform::UIImage::named(name, KESTROVA_RESOURCE_DIR);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->size().width, 0) << name;
    }
}

}  // namespace
