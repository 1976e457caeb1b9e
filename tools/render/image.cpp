#include "tools/render/image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace render {

Image::Image(int w, int h, AlphaMode mode)
    : width(w), height(h), alpha(mode), rgba(size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4, 0) {}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The square size of the checker grid, in pixels.
constexpr int kCheckerCell = 16;

void BackgroundAt(const Background& bg, int x, int y, float rgb[3]) {
    if (bg.kind == Background::Kind::Checker) {
        const bool light = ((x / kCheckerCell) + (y / kCheckerCell)) % 2 == 0;
        const float v = light ? 0.6f : 0.4f;
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    rgb[0] = bg.r / 255.0f;
    rgb[1] = bg.g / 255.0f;
    rgb[2] = bg.b / 255.0f;
}

uint8_t ToByte(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

bool ParseBackground(const std::string& text, Background& out) {
    const std::string lower = Lower(text);
    if (lower == "black") {
        out = Background{};
        return true;
    }
    if (lower == "checker") {
        out = Background{Background::Kind::Checker, 0, 0, 0};
        return true;
    }
    if (text.size() != 7 || text[0] != '#') return false;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = HexDigit(text[1 + 2 * i]);
        const int lo = HexDigit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = hi * 16 + lo;
    }
    out = Background{Background::Kind::Solid, uint8_t(bytes[0]), uint8_t(bytes[1]), uint8_t(bytes[2])};
    return true;
}

Image ToPremultiplied(const Image& image) {
    if (image.alpha == AlphaMode::Premultiplied) return image;
    Image out = image;
    out.alpha = AlphaMode::Premultiplied;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        const unsigned a = out.rgba[i + 3];
        for (int c = 0; c < 3; ++c) out.rgba[i + c] = uint8_t((out.rgba[i + c] * a + 127) / 255);
    }
    return out;
}

Image ToStraight(const Image& image) {
    if (image.alpha == AlphaMode::Straight) return image;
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

Image CompositeOver(const Image& image, const Background& background) {
    const Image pm = ToPremultiplied(image);
    Image out(pm.width, pm.height, AlphaMode::Straight);
    for (int y = 0; y < pm.height; ++y) {
        for (int x = 0; x < pm.width; ++x) {
            const uint8_t* s = pm.Pixel(x, y);
            uint8_t* d = out.Pixel(x, y);
            float bg[3];
            BackgroundAt(background, x, y, bg);
            const float keep = 1.0f - s[3] / 255.0f;
            for (int c = 0; c < 3; ++c) d[c] = ToByte(s[c] / 255.0f + bg[c] * keep);
            d[3] = 255;
        }
    }
    return out;
}

Image Resize(const Image& image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    const Image pm = ToPremultiplied(image);
    Image out(width, height, AlphaMode::Premultiplied);
    if (pm.Empty() || out.Empty()) return image.alpha == AlphaMode::Straight ? ToStraight(out) : out;
    const float sx = float(pm.width) / float(width);
    const float sy = float(pm.height) / float(height);
    for (int y = 0; y < height; ++y) {
        const float fy = std::clamp((y + 0.5f) * sy - 0.5f, 0.0f, float(pm.height - 1));
        const int y0 = int(fy);
        const int y1 = std::min(y0 + 1, pm.height - 1);
        const float wy = fy - y0;
        for (int x = 0; x < width; ++x) {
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
    return image.alpha == AlphaMode::Straight ? ToStraight(out) : out;
}

void FlipRows(Image& image) {
    const size_t row = size_t(image.width) * 4;
    std::vector<uint8_t> tmp(row);
    for (int y = 0; y < image.height / 2; ++y) {
        uint8_t* a = image.rgba.data() + row * y;
        uint8_t* b = image.rgba.data() + row * (image.height - 1 - y);
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

}  // namespace render
