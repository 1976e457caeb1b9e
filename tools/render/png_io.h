// PNG files as straight-alpha RGBA8 pictures, through libpng.
#pragma once

#include <string>

#include "tools/render/image.h"

namespace render {

// Reads any PNG (grey, palette, 16-bit, with or without alpha) as RGBA8.
// On failure answers false and sets a one-line reason.
bool ReadPng(const std::string& path, Image& out, std::string& error);

// Writes the picture as an 8-bit RGBA PNG, converting premultiplied pictures
// to straight alpha first.
bool WritePng(const std::string& path, const Image& image, std::string& error);

}  // namespace render
