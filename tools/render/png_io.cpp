/*
 * Reads and writes PNG files through libpng's simplified API, which does the conversion to and
 * from 8-bit RGBA. Each failure after libpng has started frees its state before returning.
 */
#include "tools/render/png_io.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace render {

bool ReadPng(const std::string& path, Image& out, std::string& error)
{
    // Check the file first so a missing file gets the system's reason rather
    // than libpng's generic one.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    probe.close();

    png_image png{};
    // libpng refuses the structure unless the version is set before the first call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = "cannot read PNG " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    // Setting the format between the two read calls makes libpng convert whatever the file holds
    // to RGBA8.
    png.format = PNG_FORMAT_RGBA;
    // The size is checked before the picture is allocated, which limits the pixels to 16384 *
    // 16384 * 4 bytes, or 1 GiB.
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        error = "cannot read PNG " + path + ": unsupported size " + std::to_string(png.width) + "x" +
                std::to_string(png.height);
        png_image_free(&png);
        return false;
    }
    Image image(int(png.width), int(png.height), AlphaMode::Straight);
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        error = "cannot read PNG " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    png_image_free(&png);
    // `out` changes only on success.
    out = std::move(image);
    return true;
}

bool WritePng(const std::string& path, const Image& image, std::string& error)
{
    // The buffer must match the dimensions, since libpng reads by width and height alone.
    if (image.Empty() || image.rgba.size() != size_t(image.width) * image.height * 4) {
        error = "cannot write PNG " + path + ": empty picture";
        return false;
    }
    const Image straight = ToStraight(image);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(straight.width);
    png.height = png_uint_32(straight.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, straight.rgba.data(), 0, nullptr)) {
        error = "cannot write PNG " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    png_image_free(&png);
    return true;
}

}  // namespace render
