#pragma once
// The library's own images (logos, card brands, icons). They are compiled into the library from
// the PNG files of src/kestrova/resources when it is built, so they are found wherever the
// library is installed, moved or linked, with no folder to look up at run time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {
class UIImage;
}

namespace kestrova {

// The PNG bytes of the image with this name (its file name without ".png"), or none.
std::optional<std::string_view> bundledImageBytes(std::string_view name);

// The decoded image of that name, made once and handed out again; its `name()` is the name asked
// for. None for the empty name, a name the library holds no image of, or bytes that do not
// decode: each such name (but the empty one) is reported once on standard error, since a screen
// then shows no image where it should.
std::shared_ptr<platform::UIImage> bundledImage(const std::string& name);

}  // namespace kestrova
