#pragma once
// The draws of the debris pass, each binding its program's textures and
// uniforms from explicit inputs: one stage of the simulation, the sprite
// atlas, the piece views and tile lists, and the composite. The pass draws
// its own targets through them; the debris tests and the benchmark draw
// hand-made state through the same functions, so a uniform the pass sets
// wrongly shows in their pictures.

#include <array>
#include <cstdint>
#include <string>

#include "pipeline/debris_materials.h"
#include "pipeline/debris_tiles.h"
#include "pipeline/picture_back.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs
{

inline constexpr int kDebrisStages = 4;

// The programs of the debris pass, in the order of its replaceable texts.
enum class DebrisProgram
{
    Simulation,
    Atlas,
    Composite,
    TileLists,
    Bare,
    PieceViews,
};
inline constexpr int kDebrisProgramCount = 6;

// A debris program's fragment text as the pass compiles it; `shape` 0 or
// above makes a composite for that material shape only.
// pictureBack false leaves the picture put-back out of the composite, for
// frames that draw the effect image as it is.
std::string DebrisFragmentText( DebrisProgram program, int shape = -1, bool pictureBack = true );
// Its vertex stage: the block quads for the composite and the bare image,
// the full-target quad for the others.
const char* DebrisVertexText( DebrisProgram program );

// One entry of the four state stages: 0 position and velocity; 1 life,
// gravity, angle, spin; 2 size, phase, spawned, life scale; 3 depth, depth
// velocity, tilt, tilt speed.
using DebrisStageTextures = std::array< uint32_t, kDebrisStages >;

// The aspect ratio of an effect image of w x h (1.7778 without a height).
float DebrisAspect( int w, int h );

// What the simulation and atlas draws of one frame read.
struct DebrisSimulationFrame
{
    float aspect                   = 1.7778f;
    float inertia                  = 1.0f;  // "Inertia"
    float seed                     = 1.0f;
    float dt                       = 1.0f / 60.0f;
    float amount                   = 0.0f;  // "Debris"
    float collide                  = 1.0f;  // "Collide"
    float ground                   = 1.0f;  // "Ground"
    const DebrisMaterial* material = &kDebrisMaterials[ 0 ];
    bool useMotion                 = false;
    uint32_t effectImage           = 0;  // the main pass's output, "fxTex"
    uint32_t physics               = 0;  // body velocity
    uint32_t field                 = 0;  // mask field
    uint32_t motion                = 0;  // the motion field, or the mask field without one
};

// One stage of the simulation into a kDebrisPieces x 1 target: every stage
// reads all four current entries and computes the same new state, keeping
// only its own part.
void DrawDebrisSimulationStage( ffglex::ShaderProgram& sim, const ffglex::ScreenQuad& quad,
                                const DebrisSimulationFrame& frame, const DebrisStageTextures& now,
                                uint32_t targetFramebuffer, int stage );

// Newborn pieces (of the new state `next`) capture their sprite from the
// effect image; every other tile is copied from the previous atlas.
void DrawDebrisAtlas( ffglex::ShaderProgram& atlas, const ffglex::ScreenQuad& quad, const DebrisSimulationFrame& frame,
                      uint32_t previousAtlas, const DebrisStageTextures& next, uint32_t targetFramebuffer );

// What the tile pass and the composite of one frame read.
struct DebrisCompositeFrame
{
    float aspect                   = 1.7778f;
    float dt                       = 1.0f / 60.0f;
    float ptime                    = 0.0f;  // the particle clock
    const DebrisMaterial* material = &kDebrisMaterials[ 0 ];
    uint32_t effectImage           = 0;
    uint32_t atlas                 = 0;
    DebrisStageTextures state{};  // the current entry of each stage
    int width = 0, height = 0;    // pixels of the composite
    // The effect image's framebuffer when it may be copied to the composite's
    // viewport at (x, y) as it is; 0 to draw it instead.
    uint32_t effectCopyFramebuffer = 0;
    int x = 0, y = 0;
    // The picture put back over a reduced effect image, at full size.
    PictureBack pictureBack;
};

// Which lists the composite reads: one per tile and one per block, or a
// single list (every piece, say) with the whole output as its one tile and
// block.
struct DebrisLists
{
    uint32_t texture      = 0;
    uint32_t blockTexture = 0;
    int tileSize          = 0;
    int blockTiles        = 1;
    int blocks            = 1;

    // The tile and block lists the tile pass wrote into `tiles`.
    static DebrisLists Tiles( const DebrisTiles& tiles );
    // One list for the whole output of the frame.
    static DebrisLists Single( uint32_t list, const DebrisCompositeFrame& frame );
};

// Each piece's view, then for every tile of the composite the pieces that
// may show in it, and the same for every block of tiles, into `target`'s
// lists (made for the frame's size).
void DrawDebrisTileLists( ffglex::ShaderProgram& views, ffglex::ShaderProgram& tiles, const ffglex::ScreenQuad& quad,
                          const DebrisCompositeFrame& frame, const DebrisTiles& target );

// The effect image and the pieces each tile lists, into whatever
// framebuffer and viewport are current: the bare effect image where no
// piece shows, the full composite over the blocks whose tiles list a piece.
// `tiles` lends the block quads' vertex array.
void DrawDebrisComposite( ffglex::ShaderProgram& draw, ffglex::ShaderProgram& bare, const DebrisCompositeFrame& frame,
                          const DebrisTiles& tiles, const DebrisLists& lists );

}  // namespace ffglqs
