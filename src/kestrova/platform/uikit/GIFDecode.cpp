// GIF through giflib's own record-by-record reading: the first frame is drawn line by line
// through its colour table (its transparent colour, from the graphic control extension before it,
// left transparent, as is the screen outside the frame) and each line goes to the scaler at once;
// the other extensions before it are passed over, and nothing after it is read (an animation
// shows its first frame). Giflib takes its few small tables itself (the code table, the colour
// tables); the lines are taken here, counted.
#include <gif_lib.h>

#include <cstring>

#include "kestrova/platform/uikit/ImageCodecs.h"
#include "kestrova/platform/uikit/ImageScaler.h"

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

// What drawing the first frame takes: a line of colour indices, the same line in RGBA, the scaler,
// and the transparent colour (-1: none).
struct GIFDraw {
    GifPixelType* line = nullptr;
    unsigned char* rgba = nullptr;
    ImageScaler scaler;
    int transparent = -1;
};

// Passes over an extension; a graphic control extension gives the next frame's transparent colour.
bool readExtension(GifFileType* gif, GIFDraw& draw) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            draw.transparent = control.TransparentColor;
    }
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

bool drawFirstFrame(GifFileType* gif, GIFDraw& draw, const DecodeRequest& request) {
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0 ||
        frame.Width > gif->SWidth - frame.Left || frame.Height > gif->SHeight - frame.Top)
        return false;
    if (!startScaler(draw.scaler, request.width, request.height, request.outWidth,
                     request.outHeight, frame.Interlace, request.out))
        return false;
    for (int i = 0; i < frame.Height; ++i) {
        if (DGifGetLine(gif, draw.line, frame.Width) == GIF_ERROR) return false;
        unsigned char* out = draw.rgba;
        for (int x = 0; x < frame.Width; ++x, out += 4) {
            const int index = draw.line[x] < colours->ColorCount ? draw.line[x] : 0;
            const bool clear = draw.line[x] == draw.transparent;
            out[0] = clear ? 0 : colours->Colors[index].Red;
            out[1] = clear ? 0 : colours->Colors[index].Green;
            out[2] = clear ? 0 : colours->Colors[index].Blue;
            out[3] = clear ? 0 : 255;
        }
        scaleRow(draw.scaler,
                 static_cast<std::uint32_t>(frame.Top + lineAt(i, frame.Height, frame.Interlace)),
                 draw.rgba, static_cast<std::uint32_t>(frame.Left), 1,
                 static_cast<std::uint32_t>(frame.Width));
    }
    finishScaler(draw.scaler);
    return true;
}

bool readFirstFrame(GifFileType* gif, GIFDraw& draw, const DecodeRequest& request) {
    while (true) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) return false;
        switch (record) {
            case EXTENSION_RECORD_TYPE:
                if (!readExtension(gif, draw)) return false;
                break;
            case IMAGE_DESC_RECORD_TYPE:
                return DGifGetImageDesc(gif) != GIF_ERROR && drawFirstFrame(gif, draw, request);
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
        GIFDraw draw;
        draw.line = static_cast<GifPixelType*>(decodeAllocate(request.width));
        draw.rgba = static_cast<unsigned char*>(decodeAllocate(4 * std::size_t{request.width}));
        if (draw.line && draw.rgba) drawn = readFirstFrame(gif, draw, request);
        releaseScaler(draw.scaler);
        decodeRelease(draw.rgba);
        decodeRelease(draw.line);
    }
    DGifCloseFile(gif, &error);
    uncountDecodeBytes(kGiflibShare);
    return drawn;
}

}  // namespace kestrova::platform::codecs
