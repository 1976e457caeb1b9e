// RGBA8 pictures as the renderer moves them between files, the plugin and
// the encoders. Rows run top-down, as in every file format; the GL side
// flips them where it meets textures and framebuffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

enum class AlphaMode { Straight, Premultiplied };

struct Image {
    int width = 0;
    int height = 0;
    AlphaMode alpha = AlphaMode::Straight;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top-down

    Image() = default;
    Image(int w, int h, AlphaMode mode = AlphaMode::Straight);

    bool Empty() const { return width <= 0 || height <= 0; }
    size_t ByteCount() const { return rgba.size(); }
    uint8_t* Pixel(int x, int y) { return rgba.data() + (size_t(y) * width + x) * 4; }
    const uint8_t* Pixel(int x, int y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

// What an output without alpha (H.264, the contact sheet) is laid over.
struct Background {
    enum class Kind { Solid, Checker };
    Kind kind = Kind::Solid;
    uint8_t r = 0, g = 0, b = 0;
};

// Parses "black", "checker" or "#RRGGBB" (case-insensitive).
bool ParseBackground(const std::string& text, Background& out);

Image ToPremultiplied(const Image& image);
Image ToStraight(const Image& image);

// Lays the picture over the background; the result is opaque, so its alpha
// mode no longer matters and is reported as straight.
Image CompositeOver(const Image& image, const Background& background);

// Resampling to another size (area average when shrinking, bilinear
// otherwise), done in premultiplied space so that transparent texels do not
// bleed their colour into the edges. Keeps the alpha mode of the source.
Image Resize(const Image& image, int width, int height);

// How a picture meets an output size of another aspect: stretched to it,
// fitted whole inside it with transparent bars, or filling it with the
// overhang cropped away (both centred).
enum class FitMode { Stretch, Pad, Crop };

Image Fit(const Image& image, int width, int height, FitMode mode);

// The part of a width x height output that an input of inputWidth x
// inputHeight covers when padded (inside) or cropped (beyond the edges).
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};
Placement PlaceInside(int inputWidth, int inputHeight, int width, int height, FitMode mode);

// Turns the picture upside down (GL rows run bottom-up).
void FlipRows(Image& image);

}  // namespace render
