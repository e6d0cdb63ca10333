// BMP files: the decoder behind LoadImage and the writer the stand-in
// resource packs are made with.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/gfx/surface.h"

namespace platform {

// Decodes 1, 4, 8, 16, 24 and 32-bit uncompressed (or bit-field) BMP files,
// bottom-up or top-down, into an XRGB surface (or a monochrome one when
// |monochrome| is set). Malformed or truncated input gives nullptr and a reason.
std::shared_ptr<Surface> DecodeBmp(std::string_view file, std::string* error = nullptr, bool monochrome = false);

// A 24-bit bottom-up BMP file of the surface.
std::string EncodeBmp(const Surface& surface);

}  // namespace platform
