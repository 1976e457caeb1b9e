/*
 * Converts, composites, resizes and places RGBA8 pictures, and parses the background they may be
 * laid over. Fit asks PlaceInside for a rectangle, has Resize scale the picture to it and copies
 * the visible part into the output. Resize and CompositeOver work on premultiplied values, so they
 * pass through ToPremultiplied first, and Resize converts back when the source was straight. The
 * functions keep no shared state and, apart from FlipRows, leave the input picture unchanged.
 */
#include "tools/render/image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace render {

// Starts as transparent black. Negative sides count as 0 for the buffer but stay in width and
// height, where Empty reports them. The sides are widened to size_t before multiplying, because
// 30000 x 30000 x 4 would overflow an int.
Image::Image(int w, int h, AlphaMode mode)
    : width(w), height(h), alpha(mode), rgba(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4, 0)
{}

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters: passing a negative char to tolower is undefined.
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The square size of the checker grid, in pixels.
constexpr int kCheckerCell = 16;

void BackgroundAt(const Background& bg, int x, int y, float rgb[3])
{
    if (bg.kind == Background::Kind::Checker) {
        // Cells alternate along both axes: (0, 0) is light, (16, 0) dark and (16, 16) light again.
        const bool light = ((x / kCheckerCell) + (y / kCheckerCell)) % 2 == 0;
        const float v = light ? 0.6f : 0.4f;
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    rgb[0] = bg.r / 255.0f;
    rgb[1] = bg.g / 255.0f;
    rgb[2] = bg.b / 255.0f;
}

// Clamps before rounding, so a sum slightly above 1 gives 255 instead of wrapping; 0.5 gives 128.
uint8_t ToByte(float v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

// Writes out only on success, so a caller's default survives a bad text. The hex form needs
// exactly seven characters: "#FF8000" gives 255, 128, 0, while a short form such as "#F80" is
// refused.
bool ParseBackground(const std::string& text, Background& out)
{
    const std::string lower = Lower(text);
    if (lower == "black") {
        out = Background{};
        return true;
    }
    if (lower == "checker") {
        out = Background{Background::Kind::Checker, 0, 0, 0};
        return true;
    }
    if (text.size() != 7 || text[0] != '#')
        return false;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = HexDigit(text[1 + 2 * i]);
        const int lo = HexDigit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = hi * 16 + lo;
    }
    out = Background{Background::Kind::Solid, uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])};
    return true;
}

// Adding 127 before dividing by 255 rounds to the nearest value: colour 200 at alpha 128 is 25600
// / 255, stored as 100. A picture already premultiplied is returned as a copy, since multiplying
// twice would darken it.
Image ToPremultiplied(const Image& image)
{
    if (image.alpha == AlphaMode::Premultiplied)
        return image;
    Image out = image;
    out.alpha = AlphaMode::Premultiplied;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        const unsigned a = out.rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            out.rgba[i + c] = uint8_t((out.rgba[i + c] * a + 127) / 255);
    }
    return out;
}

// The inverse of ToPremultiplied, but not exact: 100 at alpha 128 comes back as 199 where 200 went
// in. At alpha 0 the colour is gone, so it becomes 0, which also avoids dividing by zero.
Image ToStraight(const Image& image)
{
    if (image.alpha == AlphaMode::Straight)
        return image;
    Image out = image;
    out.alpha = AlphaMode::Straight;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        const unsigned a = out.rgba[i + 3];
        for (int c = 0; c < 3; ++c) {
            // A premultiplied colour above its alpha is invalid; clamp it
            // instead of letting it wrap.
            const unsigned v = a == 0 ? 0 : std::min(255u, (out.rgba[i + c] * 255u + a / 2) / a);
            out.rgba[i + c] = uint8_t(v);
        }
    }
    return out;
}

Image CompositeOver(const Image& image, const Background& background)
{
    const Image pm = ToPremultiplied(image);
    Image out(pm.width, pm.height, AlphaMode::Straight);
    for (int y = 0; y < pm.height; ++y) {
        for (int x = 0; x < pm.width; ++x) {
            const uint8_t* s = pm.Pixel(x, y);
            uint8_t* d = out.Pixel(x, y);
            float bg[3];
            BackgroundAt(background, x, y, bg);
            // The background shows through by what the alpha leaves. A premultiplied 128 at alpha
            // 128 over a light checker cell is 0.502 + 0.6 * 0.498, stored as 204.
            const float keep = 1.0f - s[3] / 255.0f;
            for (int c = 0; c < 3; ++c)
                d[c] = ToByte(s[c] / 255.0f + bg[c] * keep);
            d[3] = 255;
        }
    }
    return out;
}

namespace {

// Area average: each output texel is the mean of the source texels its
// footprint covers, weighted by the covered fraction. Used when shrinking,
// where bilinear taps would skip detail and alias.
void ShrinkByArea(const Image& pm, Image& out)
{
    // Source texels per output texel. From 5 columns to 2 this is 2.5: the first output texel
    // takes columns 0 and 1 whole and half of column 2, the second takes the other half with
    // columns 3 and 4. Both pictures must be non-empty.
    const double sx = double(pm.width) / out.width;
    const double sy = double(pm.height) / out.height;
    for (int y = 0; y < out.height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < out.width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[4] = {0, 0, 0, 0}, weight = 0;
            // The upper bound is limited to the picture, as rounding in y1 could otherwise push
            // ceil one row past the end.
            for (int iy = int(y0); iy < std::min(pm.height, int(std::ceil(y1))); ++iy) {
                const double wy = std::min(y1, iy + 1.0) - std::max(y0, double(iy));
                for (int ix = int(x0); ix < std::min(pm.width, int(std::ceil(x1))); ++ix) {
                    const double w = wy * (std::min(x1, ix + 1.0) - std::max(x0, double(ix)));
                    const uint8_t* p = pm.Pixel(ix, iy);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += w * p[c];
                    weight += w;
                }
            }
            uint8_t* d = out.Pixel(x, y);
            // Dividing by the weight actually gathered, not by the ideal area, keeps an even
            // colour even when the covered fractions carry rounding errors.
            for (int c = 0; c < 4; ++c)
                d[c] = uint8_t(std::lround(std::clamp(sum[c] / weight, 0.0, 255.0)));
        }
    }
}

// Blends the four nearest source texels. It also serves the mixed case where one side grows while
// the other shrinks.
void ResampleBilinear(const Image& pm, Image& out)
{
    const float sx = float(pm.width) / float(out.width);
    const float sy = float(pm.height) / float(out.height);
    for (int y = 0; y < out.height; ++y) {
        // The halves line up texel centres rather than corners. Going from 2 rows to 4, row 1
        // samples at 0.25, a quarter of the way from row 0 to row 1; row 0 would land at -0.25 and
        // is clamped to the edge.
        const float fy = std::clamp((y + 0.5f) * sy - 0.5f, 0.0f, float(pm.height - 1));
        const int y0 = int(fy);
        const int y1 = std::min(y0 + 1, pm.height - 1);
        const float wy = fy - y0;
        for (int x = 0; x < out.width; ++x) {
            const float fx = std::clamp((x + 0.5f) * sx - 0.5f, 0.0f, float(pm.width - 1));
            const int x0 = int(fx);
            const int x1 = std::min(x0 + 1, pm.width - 1);
            const float wx = fx - x0;
            uint8_t* d = out.Pixel(x, y);
            for (int c = 0; c < 4; ++c) {
                const float top = pm.Pixel(x0, y0)[c] * (1 - wx) + pm.Pixel(x1, y0)[c] * wx;
                const float bottom = pm.Pixel(x0, y1)[c] * (1 - wx) + pm.Pixel(x1, y1)[c] * wx;
                d[c] = uint8_t(std::lround(std::clamp(top * (1 - wy) + bottom * wy, 0.0f, 255.0f)));
            }
        }
    }
}

}  // namespace

Image Resize(const Image& image, int width, int height)
{
    // An unchanged size skips the trip through premultiplied values, which would cost straight
    // pictures some colour precision.
    if (image.width == width && image.height == height)
        return image;
    const Image pm = ToPremultiplied(image);
    Image out(width, height, AlphaMode::Premultiplied);
    // With no source texels or no output there is nothing to sample, and the result stays
    // transparent.
    if (!pm.Empty() && !out.Empty()) {
        if (width <= pm.width && height <= pm.height)
            ShrinkByArea(pm, out);
        else
            ResampleBilinear(pm, out);
    }
    return image.alpha == AlphaMode::Straight ? ToStraight(out) : out;
}

// For 1600x900 into 800x800, Pad takes the smaller scale 0.5 and gives 800x450 at (0, 175). Crop
// takes the larger, 0.889, and gives 1422x800 at (-311, 0), so offsets may be negative. An empty
// input is given the whole output.
Placement PlaceInside(int inputWidth, int inputHeight, int width, int height, FitMode mode)
{
    if (mode == FitMode::Stretch || inputWidth <= 0 || inputHeight <= 0)
        return {0, 0, width, height};
    const double sx = double(width) / inputWidth, sy = double(height) / inputHeight;
    const double scale = mode == FitMode::Pad ? std::min(sx, sy) : std::max(sx, sy);
    // The side that decides the scale keeps the output's size exactly.
    const int w = scale == sx ? width : std::max(1, int(std::lround(inputWidth * scale)));
    // At least 1, so that a very thin picture does not round away to nothing.
    const int h = scale == sy ? height : std::max(1, int(std::lround(inputHeight * scale)));
    return {(width - w) / 2, (height - h) / 2, w, h};
}

Image Fit(const Image& image, int width, int height, FitMode mode)
{
    const Placement place = PlaceInside(image.width, image.height, width, height, mode);
    if (place.width == width && place.height == height && place.x == 0 && place.y == 0)
        return Resize(image, width, height);
    const Image scaled = Resize(image, place.width, place.height);
    Image out(width, height, image.alpha);  // transparent where nothing lands
    // Copies only the overlap of placement and output. In the crop case x0 is 0 while place.x is
    // -311, so each row starts at column 311 of the scaled picture. Bytes can be copied as they
    // are, because Resize keeps the alpha mode that out was given.
    for (int y = std::max(0, place.y); y < std::min(height, place.y + place.height); ++y) {
        const int x0 = std::max(0, place.x), x1 = std::min(width, place.x + place.width);
        std::memcpy(out.Pixel(x0, y), scaled.Pixel(x0 - place.x, y - place.y), size_t(x1 - x0) * 4);
    }
    return out;
}

void FlipRows(Image& image)
{
    const size_t row = size_t(image.width) * 4;
    std::vector<uint8_t> tmp(row);
    // Swaps rows from the outside in, using one spare row. With 5 rows, 0 trades with 4 and 1 with
    // 3, and the middle row stays where it is.
    for (int y = 0; y < image.height / 2; ++y) {
        uint8_t* a = image.rgba.data() + row * y;
        uint8_t* b = image.rgba.data() + row * (image.height - 1 - y);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

}  // namespace render
