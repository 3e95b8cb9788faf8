#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/uikit/ImageDecoder.h"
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

Data be32(std::uint32_t v) {
    return Data{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                static_cast<char>(v)};
}

// A PNG of width × height RGBA pixels whose pixel data is the given zlib stream (the decoder does
// not check chunk checksums, so they are left zero).
Data pngDeclaring(std::uint32_t width, std::uint32_t height, const Data& zlib) {
    auto chunk = [](const char* type, const Data& body) {
        return be32(static_cast<std::uint32_t>(body.size())) + type + body + Data(4, '\0');
    };
    const Data header = be32(width) + be32(height) + Data("\x08\x06\x00\x00\x00", 5);
    return Data("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", "");
}

// A zlib stream of `bytes` zero bytes (rounded up to 258), made of fixed-Huffman back-references:
// 13 bits for every 258 bytes, as a compression bomb would be.
Data zerosStream(std::size_t bytes) {
    Data out("\x78\x01", 2);
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](std::uint32_t value, int n) {  // LSB first
        bits |= value << count;
        for (count += n; count >= 8; count -= 8, bits >>= 8)
            out.push_back(static_cast<char>(bits & 0xff));
    };
    auto code = [&](std::uint32_t value, int n) {  // Huffman codes go MSB first
        for (int i = n - 1; i >= 0; --i) put((value >> i) & 1, 1);
    };
    put(1, 1);      // the last block
    put(1, 2);      // fixed codes
    code(0x30, 8);  // a literal 0
    for (std::size_t done = 1; done < bytes; done += 258) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    code(0, 7);  // end of block
    if (count > 0) out.push_back(static_cast<char>(bits & 0xff));
    return out + Data(4, '\0');  // the checksum, not checked either
}

Data jpegDeclaring(std::uint16_t width, std::uint16_t height) {
    Data frame("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    frame += {static_cast<char>(height >> 8), static_cast<char>(height),
              static_cast<char>(width >> 8), static_cast<char>(width)};
    frame += Data("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
    return frame + Data(64, '\0');
}

Data gifDeclaring(std::uint16_t width, std::uint16_t height) {
    Data gif("GIF89a", 6);
    gif += {static_cast<char>(width), static_cast<char>(width >> 8), static_cast<char>(height),
            static_cast<char>(height >> 8)};
    gif += Data(
        "\x80\x00\x00\x00\x00\x00\xff\xff\xff,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        26);
    return gif;
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = UIImage::resourceFolders();
        // A folder of its own per test: named images are kept for the process's lifetime.
        static int tests = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("uikit-images-" + std::to_string(::getpid()) + "-" + std::to_string(++tests));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        UIImage::setResourceFolders(saved_);
        setMaximumImagePixels(defaultMaximumImagePixels);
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

// The screens ask for the same resource images every time they are built: each is read and
// decoded once, and later asks are answered without the disk.
TEST_F(ImageTest, NamedImagesAreReadOnce) {
    write("badge.png", png(10, 10));
    write("badge@2x.png", png(40, 40));
    UIImage::setResourceFolders({dir_.string()});

    auto first = UIImage::named("badge");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (CGSize{10, 10}));
    std::filesystem::remove(dir_ / "badge.png");
    EXPECT_EQ(UIImage::named("badge"), first) << "read again from the disk";
    EXPECT_EQ(UIImage::named("badge", dir_.string()), first);

    // A name that was not found is looked up again.
    EXPECT_EQ(UIImage::named("later"), nullptr);
    write("later.png", png(5, 5));
    auto later = UIImage::named("later");
    ASSERT_TRUE(later);
    EXPECT_EQ(later->size(), (CGSize{5, 5}));
}

// Images from outside are bounded before they are decoded: a header that declares more pixels than
// the budget is refused without the decoder taking memory for them (a 995 KB PNG of 16000 × 16000
// pixels once took 2 GB), and pixel data that inflates far past its declared size is cut off.
TEST_F(ImageTest, ImagesOverThePixelBudgetOrTheirSizeAreRefusedWithoutALargeAllocation) {
    EXPECT_EQ(maximumImagePixels(), 4096u * 4096u);
    struct Case {
        const char* what;
        Data bytes;
    };
    const std::vector<Case> cases = {
        {"png 16000 x 16000", pngDeclaring(16000, 16000, zerosStream(1))},
        {"jpeg 16000 x 16000", jpegDeclaring(16000, 16000)},
        {"gif 16000 x 16000", gifDeclaring(16000, 16000)},
        {"png 4097 x 4096", pngDeclaring(4097, 4096, zerosStream(1))},
        {"png 64 x 64 whose data inflates to 64 MiB", pngDeclaring(64, 64, zerosStream(64u << 20))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(UIImage::fromData(c.bytes), nullptr);
        EXPECT_LT(lastImageDecodePeakBytesForTesting(), 4u << 20);
    }

    // The budget is a setting; an image of exactly the budget decodes.
    EXPECT_FALSE(setMaximumImagePixels(0));
    ASSERT_TRUE(setMaximumImagePixels(40 * 25));
    EXPECT_TRUE(UIImage::fromData(png(40, 25)));
    EXPECT_EQ(UIImage::fromData(png(40, 26)), nullptr);
    EXPECT_EQ(UIImage::fromData(jpeg(41, 25)), nullptr);
    ASSERT_TRUE(setMaximumImagePixels(defaultMaximumImagePixels));
    const auto large = UIImage::fromData(png(1200, 800));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), (CGSize{1200, 800}));
}
