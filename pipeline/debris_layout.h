#pragma once
// How the debris pieces are laid out, stated once for the C++ and the GLSL:
// the number of pieces (one texel each in the state rows), the sprite
// atlas's grid (piece i owns tile (i mod columns, i div columns)) and the
// material shapes. The debris shader texts receive them as defines right
// after their version line (DebrisShaderText).

#include <cstdint>
#include <string>
#include <string_view>

namespace ffglqs
{

inline constexpr int kDebrisPieces       = 96;
inline constexpr int kDebrisAtlasColumns = 12;
inline constexpr int kDebrisAtlasRows    = 8;
inline constexpr int kDebrisSpriteTexels = 32;  // per tile side
inline constexpr int kDebrisAtlasWidth   = kDebrisAtlasColumns * kDebrisSpriteTexels;
inline constexpr int kDebrisAtlasHeight  = kDebrisAtlasRows * kDebrisSpriteTexels;

static_assert( kDebrisAtlasColumns * kDebrisAtlasRows == kDebrisPieces, "one atlas tile per piece" );
// A tile list holds a piece per bit in the first three words of a texel.
static_assert( kDebrisPieces <= 96, "the tile lists name at most 96 pieces" );

// The shape a material cuts its pieces into ("mShape").
enum DebrisShape : int32_t
{
    kShapeChunk = 0,  // irregular chunk
    kShapePolygon,    // cut polygon of 3 to 5 sides
    kShapeLeaf,       // leaf with a midrib
    kShapeDrop,       // liquid drop, a small shiny sphere
    kShapeCloud,      // soft three-lobed cloud
    kShapeStar,       // twinkling star of light
    kShapeSpark,      // spark streak
    kShapeGrain,      // round grain
    kShapePixel,      // flickering square pixel
    kShapeCount
};

// `text` (a debris shader, its first line the version line) with the layout
// and shape numbers defined after that line; with `shape` 0 or above also
// DEBRIS_SHAPE, which makes the composite drop every other shape's code;
// with `pictureBack` false also DEBRIS_IMAGE_AS_IT_IS, which leaves the
// picture put-back out of the composite.
std::string DebrisShaderText( std::string_view text, int shape = -1, bool pictureBack = true );

}  // namespace ffglqs
