#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"

using namespace platform;

namespace {

void append(void* context, void* data, int size) {
    static_cast<Data*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

Data png(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 200);
    Data out;
    stbi_write_png_to_func(append, &out, width, height, 3, pixels.data(), width * 3);
    return out;
}

Data jpeg(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 90);
    Data out;
    stbi_write_jpg_to_func(append, &out, width, height, 3, pixels.data(), 90);
    return out;
}

const Data kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00"
                "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                43);

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = UIImage::resourceFolders();
        dir_ = std::filesystem::temp_directory_path() / ("uikit-images-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        UIImage::setResourceFolders(saved_);
        std::filesystem::remove_all(dir_);
    }
    void write(const std::string& name, const Data& data) {
        std::ofstream(dir_ / name, std::ios::binary) << data;
    }
    std::filesystem::path dir_;
    std::vector<std::string> saved_;
};

}  // namespace

TEST_F(ImageTest, FromDataDecodesPngJpegAndGifOnly) {
    struct Case {
        const char* what;
        Data bytes;
        bool image;
        CGSize size;
        const char* format;
    };
    const Data goodPng = png(4, 3);
    const std::vector<Case> cases = {
        {"png", goodPng, true, {4, 3}, "png"},
        {"jpeg", jpeg(8, 2), true, {8, 2}, "jpeg"},
        {"gif", kGif, true, {1, 1}, "gif"},
        {"an HTML error page", "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>", false, {}, ""},
        {"empty data", "", false, {}, ""},
        {"a truncated png", goodPng.substr(0, goodPng.size() / 2), false, {}, ""},
        {"a png signature alone", Data("\x89PNG\r\n\x1a\n", 8), false, {}, ""},
        {"a bitmap (not asked for)", Data("BM") + Data(60, '\0'), false, {}, ""},
    };
    for (const auto& c : cases) {
        auto image = UIImage::fromData(c.bytes);
        ASSERT_EQ(image != nullptr, c.image) << c.what;
        if (image) {
            EXPECT_EQ(image->size(), c.size) << c.what;
            EXPECT_EQ(image->format(), c.format) << c.what;
            EXPECT_EQ(image->name(), "");
        }
    }
}

TEST_F(ImageTest, NamedImagesComeFromTheResourceFoldersAndKeepTheirName) {
    write("close.png", png(25, 25));
    write("logo@2x.png", png(100, 50));
    write("broken.png", "not an image");
    UIImage::setResourceFolders({"/nonexistent-folder", dir_.string()});

    auto close = UIImage::named("close");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->name(), "close");
    EXPECT_EQ(close->size(), (CGSize{25, 25}));
    auto logo = UIImage::named("logo");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->scale(), 2);
    EXPECT_EQ(logo->size(), (CGSize{50, 25})) << "points, not pixels";
    EXPECT_TRUE(UIImage::named("close.png"));
    EXPECT_EQ(UIImage::named("missing"), nullptr);
    EXPECT_EQ(UIImage::named(""), nullptr);
    EXPECT_EQ(UIImage::named("broken"), nullptr) << "a file that does not decode counts as missing";
    EXPECT_TRUE(UIImage::named("close", dir_.string()));
    EXPECT_EQ(UIImage::named("close", "/nonexistent-folder"), nullptr);

    UIImageView view(close);
    EXPECT_EQ(view.frame(), (CGRect{0, 0, 25, 25}));
    EXPECT_FALSE(view.isUserInteractionEnabled());
    EXPECT_EQ(view.inspectableDetails(), "image=\"close\"");
    view.setImage(UIImage::named("missing"));
    EXPECT_EQ(view.image(), nullptr);
    EXPECT_EQ(view.intrinsicContentSize(), (CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}));
}
