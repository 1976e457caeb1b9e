// Runs the debris simulation, atlas and drawing programs on their own against
// hand-made fields and particle states, through the pipeline's own draws
// (the uniforms and textures each program gets) and tile lists, the way the
// frame runs them: four state pairs of 96 x 1 floats, one atlas pair,
// ping-pong after each step.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PassHarness.h"
#include "pipeline/debris_draws.h"
#include "pipeline/debris_layout.h"
#include "pipeline/debris_materials.h"
#include "pipeline/debris_tiles.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

namespace debristest
{

using ffglex::ShaderProgram;
using passtest::Image;
using passtest::Target;
using passtest::Texel;

constexpr int kPieces     = ffglqs::kDebrisPieces;
constexpr int kTileSize   = ffglqs::DebrisTiles::kTileSize;
constexpr int kBlockTiles = ffglqs::DebrisTiles::kBlockTiles;  // tiles per side of a block of the composite

// Which pieces the composite visits at a pixel: those its tile's list names,
// every piece in turn, or only (but everywhere) those alive.
enum class Visit
{
    TileLists,
    EveryPiece,
    Living,
};

// One tile's list: bit i of word i / 32 for piece i.
using TileList = std::array< uint32_t, 4 >;

// One piece, stage by stage (see the state layout of the simulation).
struct Piece
{
    Texel s0{ 0, 0, 0, 0 };  // position, velocity
    Texel s1{ 0, 0, 0, 0 };  // life, gravity, angle, spin
    Texel s2{ 0, 0, 0, 0 };  // size, phase, spawned, life scale
    Texel s3{ 0, 0, 0, 0 };  // depth, depth velocity, tilt, tilt speed

    float X() const { return s0[ 0 ]; }
    float Y() const { return s0[ 1 ]; }
    float Vx() const { return s0[ 2 ]; }
    float Vy() const { return s0[ 3 ]; }
    float Life() const { return s1[ 0 ]; }
    float Gravity() const { return s1[ 1 ]; }
    float Size() const { return s2[ 0 ]; }
    bool Spawned() const { return s2[ 2 ] > 0.5f; }
    float Z() const { return s3[ 0 ]; }
    float Vz() const { return s3[ 1 ]; }
};

// A living piece at rest at (x, y), of the given size, life and gravity.
Piece LivingPiece( float x, float y, float size = 0.02f, float life = 1.0f, float gravity = 0.0f );

struct SimSettings
{
    float dt        = 1.0f / 60.0f;
    float amount    = 0.35f;
    float inertia   = 1.0f;
    float seed      = 1.61803f;
    float aspect    = 16.0f / 9.0f;
    float collide   = 1.0f;  // "Collide"
    float ground    = 1.0f;  // "Ground"
    float useMotion = 1.0f;
};

// Inputs of the simulation: effect image, body velocity, mask field, motion.
struct SimInputs
{
    std::function< Texel( float u, float v ) > fx = []( float, float )
    {
        return Texel{ 1, 1, 1, 1 };
    };
    std::function< Texel( float u, float v ) > phys = []( float, float )
    {
        return Texel{ 0, 0, 0, 0 };
    };
    std::function< Texel( float u, float v ) > field = []( float, float )
    {
        return Texel{ 0, 0, 0.5f, 0 };
    };
    std::function< Texel( float u, float v ) > motion = []( float, float )
    {
        return Texel{ 1, 0, 0, 0 };
    };
};

// A float picture of w x h sampled from f at the texel centres.
Image Sampled( int w, int h, const std::function< Texel( float, float ) >& f );

class DebrisRig : public ::testing::Test
{
public:
    void SetUp() override;
    // Every GL error the context reported fails the test; the programs and
    // the pipeline's objects are released.
    void TearDown() override;

    // Uploads the inputs (fields 160 x 90, effect image 160 x 90).
    void SetInputs( const SimInputs& inputs );
    void SetEffectImage( const Image& image );
    // Replaces the current state of every piece (the others dead).
    void SetPieces( const std::array< Piece, kPieces >& pieces );
    void ClearState();
    void FillAtlas( const Texel& colour );

    // One simulation step and atlas update, then the flip.
    void Step( const ffglqs::DebrisMaterial& material, const SimSettings& settings );
    std::array< Piece, kPieces > Pieces() const;
    Image Atlas() const;

    // The composite of the current state over the effect image into a
    // w x h float target, by the given composite program (null: the built-in
    // one).
    Image Draw( const ffglqs::DebrisMaterial& material, int w, int h, float ptime = 1.0f, float lastDt = 1.0f / 60.0f,
                Visit visit = Visit::TileLists, ShaderProgram* composite = nullptr );
    // The tile lists of the current state for a composite of w x h, row by
    // row from the bottom.
    std::vector< TileList > TileLists( const ffglqs::DebrisMaterial& material, int w, int h,
                                       float lastDt = 1.0f / 60.0f );
    // The same for blocks of kBlockTiles x kBlockTiles tiles.
    std::vector< TileList > BlockLists( const ffglqs::DebrisMaterial& material, int w, int h,
                                        float lastDt = 1.0f / 60.0f );

    static const ffglqs::DebrisMaterial& Material( const char* label );

    // What the composite of the current state reads, for an output of w x h.
    ffglqs::DebrisCompositeFrame CompositeFrame( const ffglqs::DebrisMaterial& material, int w, int h, float ptime,
                                                 float lastDt ) const;
    // The piece views, then the tile and block lists for a composite of
    // w x h into the pipeline's tile targets.
    void WriteTileLists( const ffglqs::DebrisMaterial& material, int w, int h, float lastDt );

    ShaderProgram sim, atlas, draw, tileLists, bare, views;
    ffglex::ScreenQuad quad;
    ffglqs::DebrisTiles tiles;  // the tile and block lists, the list of every piece
    std::array< std::array< Target, 2 >, 4 > state;
    std::array< Target, 2 > atlasPair;
    Target fx, phys, field, motion;
    Target living;  // 1 x 1, the bits of the living pieces
    int index = 0;
};

}  // namespace debristest
