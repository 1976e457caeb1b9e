// The debris layout handed to the shaders; see debris_layout.h.

#include "pipeline/debris_layout.h"

#include "pipeline/pass.h"

#include <array>

namespace ffglqs
{

namespace
{

struct ShapeName
{
    DebrisShape shape;
    const char* name;
};

// Every shape needs its row here: a value added to the enum without one leaves a null name at the
// end of the array, which Define would then append to a string. The order of the rows is free,
// since each carries its own number.
constexpr std::array< ShapeName, kShapeCount > kShapeNames{ {
    { kShapeChunk, "SHAPE_CHUNK" },
    { kShapePolygon, "SHAPE_POLYGON" },
    { kShapeLeaf, "SHAPE_LEAF" },
    { kShapeDrop, "SHAPE_DROP" },
    { kShapeCloud, "SHAPE_CLOUD" },
    { kShapeStar, "SHAPE_STAR" },
    { kShapeSpark, "SHAPE_SPARK" },
    { kShapeGrain, "SHAPE_GRAIN" },
    { kShapePixel, "SHAPE_PIXEL" },
} };

std::string Define( const char* name, int value )
{
    return std::string( "#define " ) + name + " " + std::to_string( value ) + "\n";
}

}  // namespace

std::string DebrisShaderText( std::string_view text, int shape, bool pictureBack )
{
    std::string defines = Define( "DEBRIS_PIECES", kDebrisPieces ) +
                          Define( "DEBRIS_ATLAS_COLUMNS", kDebrisAtlasColumns ) +
                          Define( "DEBRIS_ATLAS_ROWS", kDebrisAtlasRows ) + Define( "DEBRIS_SHAPES", kShapeCount );
    for( const ShapeName& s : kShapeNames )
        defines += Define( s.name, s.shape );
    // 0 is a real shape (kShapeChunk), so only negative values mean that no single shape is
    // chosen.
    if( shape >= 0 )
        defines += Define( "DEBRIS_SHAPE", shape );
    if( !pictureBack )
        defines += Define( "DEBRIS_IMAGE_AS_IT_IS", 1 );
    // GLSL wants the version line before everything else, so the defines go after it instead of in
    // front of the text.
    return WithLinesAfterVersion( text, defines );
}

}  // namespace ffglqs
