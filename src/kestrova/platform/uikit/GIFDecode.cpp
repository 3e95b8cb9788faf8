// GIF through giflib's own record-by-record reading: the first frame is drawn onto the screen's
// pixels through its colour table; the extensions before it are passed over, and nothing after
// it is read. Giflib takes its few small tables itself (the code table, the colour tables); the
// pixels and a line are taken here, counted.
#include <gif_lib.h>

#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"

namespace kestrova::platform::codecs {

namespace {

struct GIFInput {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
};

// Giflib refuses the file when a read gives fewer bytes than it asked for.
int readGIFBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* input = static_cast<GIFInput*>(gif->UserData);
    std::size_t count = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (count > input->size - input->at) count = input->size - input->at;
    std::memcpy(out, input->bytes + input->at, count);
    input->at += count;
    return static_cast<int>(count);
}

bool skipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// The frame's lines in the order they come: every eighth from the top, then every eighth from
// the fifth, every fourth from the third, every second from the second, when interlaced.
int lineAt(int index, int height, bool interlaced) {
    if (!interlaced) return index;
    const int starts[4] = {0, 4, 2, 1};
    const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int lines =
            height > starts[pass] ? (height - starts[pass] + steps[pass] - 1) / steps[pass] : 0;
        if (index < lines) return starts[pass] + index * steps[pass];
        index -= lines;
    }
    return 0;
}

bool drawFirstFrame(GifFileType* gif, unsigned char* screen, GifPixelType* line) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Width > gif->SWidth - frame.Left || frame.Height > gif->SHeight - frame.Top)
        return false;
    const auto screenWidth = static_cast<std::size_t>(gif->SWidth);
    for (int i = 0; i < frame.Height; ++i) {
        if (DGifGetLine(gif, line, frame.Width) == GIF_ERROR) return false;
        const auto y =
            static_cast<std::size_t>(frame.Top + lineAt(i, frame.Height, frame.Interlace));
        unsigned char* out = screen + 4 * (y * screenWidth + static_cast<std::size_t>(frame.Left));
        for (int x = 0; x < frame.Width; ++x, out += 4) {
            const int index = line[x] < colours->ColorCount ? line[x] : 0;
            out[0] = colours->Colors[index].Red;
            out[1] = colours->Colors[index].Green;
            out[2] = colours->Colors[index].Blue;
            out[3] = 255;
        }
    }
    return true;
}

bool readFirstFrame(GifFileType* gif, unsigned char* screen, GifPixelType* line) {
    while (true) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
        switch (record) {
            case EXTENSION_RECORD_TYPE:
                if (!skipExtension(gif)) return false;
                break;
            case IMAGE_DESC_RECORD_TYPE:
                return DGifGetImageDesc(gif) != GIF_ERROR && drawFirstFrame(gif, screen, line);
            default:
                return false;  // the end, or a record unknown, before any frame
        }
    }
}

}  // namespace

bool decodeGIF(const DecodeRequest& request) {
    GIFInput input{request.bytes, request.size, 0};
    // Giflib's own blocks are not seen here: a fixed share of the limit stands for them, given
    // back once giflib has let them go.
    constexpr std::size_t kGiflibShare = sizeof(GifFileType) + 32 * 1024;
    if (!countDecodeBytes(kGiflibShare)) return false;
    int error = 0;
    GifFileType* gif = DGifOpen(&input, readGIFBytes, &error);
    if (!gif) {
        uncountDecodeBytes(kGiflibShare);
        return false;
    }
    bool drawn = false;
    if (static_cast<std::uint32_t>(gif->SWidth) == request.width &&
        static_cast<std::uint32_t>(gif->SHeight) == request.height) {
        auto* screen = static_cast<unsigned char*>(
            decodeAllocate(4 * std::size_t{request.width} * request.height));
        auto* line = static_cast<GifPixelType*>(decodeAllocate(request.width));
        if (screen && line) drawn = readFirstFrame(gif, screen, line);
        decodeRelease(line);
        decodeRelease(screen);
    }
    DGifCloseFile(gif, &error);
    uncountDecodeBytes(kGiflibShare);
    return drawn;
}

}  // namespace kestrova::platform::codecs
