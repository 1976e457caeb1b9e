// Debris: kDebrisPieces pieces that break off the effect where the body moves, whose
// whole state lives in four one-row float textures advanced on the GPU once
// per frame, each carrying a sprite cut from the effect image where it was
// born. A small pass lists for every screen tile the pieces that may show
// in it, and the last pass composites the effect image and the listed
// pieces into the host's framebuffer.

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"
#include "pipeline/PipelineGlsl.h"
#include "pipeline/debris_layout.h"
#include "pipeline/debris_materials.h"

namespace ffglqs
{

namespace
{

constexpr int kPieces       = kDebrisPieces;
constexpr int kAtlasWidth   = kDebrisAtlasWidth;
constexpr int kAtlasHeight  = kDebrisAtlasHeight;
constexpr int kStages       = 4;
constexpr float kClockWrap  = 4096.0f;

// A debris program's text: the replacement a test gave, or the built-in
// one with the layout defined.
std::string TextOr( const char* text, const std::string& builtIn )
{
    return text != nullptr ? std::string( text ) : DebrisShaderText( builtIn );
}

// Stage k, entry e of the four state pairs.
RenderTarget& StateEntry( std::array< RenderTarget, 8 >& pairs, int stage, int entry )
{
    return pairs[ static_cast< size_t >( 2 * stage + entry ) ];
}

void SetSimulationFields( ShaderProgram& sim, const DebrisMaterial& m )
{
    sim.SetFloat( "mG", m.mG );
    sim.SetFloat( "mTau", m.mTau );
    sim.SetFloat( "mInherit", m.mInherit );
    sim.SetFloat( "mPop", m.mPop );
    sim.SetFloat( "mSpin", m.mSpin );
    sim.SetFloat( "mLife", m.mLife );
    sim.SetFloat( "mSizeMin", m.mSizeMin );
    sim.SetFloat( "mSizeMax", m.mSizeMax );
    sim.SetFloat( "mSpawn", m.mSpawn );
    sim.SetFloat( "mDrip", m.mDrip );
    sim.SetFloat( "mTurb", m.mTurb );
    sim.SetFloat( "mSizeBy", m.mSizeBy );
    sim.SetFloat( "mRest", m.mRest );
    sim.SetFloat( "mFric", m.mFric );
}

const DebrisMaterial& MaterialFor( float option, int autoRow )
{
    return kDebrisMaterials[ static_cast< size_t >( DebrisMaterialRow( option, autoRow ) ) ];
}

float DebrisAspect( int w, int h )
{
    return h < 1 ? 1.7778f : static_cast< float >( w ) / static_cast< float >( h );
}

// What the reach of a piece depends on, read by the tile pass and the
// composite alike.
void SetReachFields( ShaderProgram& program, const DebrisMaterial& m, float aspect, float dt )
{
    program.SetFloat( "lastDt", dt );
    program.SetFloat( "aspect", aspect );
    program.SetFloat( "mStretch", m.mStretch );
    program.SetFloat( "mExpand", m.mExpand );
    program.SetFloat( "mQuant", m.mQuant );
    program.SetFloat( "mFlutA", m.mFlutA );
    program.SetFloat( "mFlutW", m.mFlutW );
    program.SetInt( "mShape", m.mShape );
}

// What the simulation and atlas draws of one frame read.
struct DebrisFrame
{
    float aspect  = 1.7778f;
    float inertia = 1.0f;
    float seed    = 1.0f;
    float dt      = 1.0f / 60.0f;
    float amount  = 0.0f;
    float collide = 1.0f;  // "Collide"
    float ground  = 1.0f;  // "Ground"
    const DebrisMaterial* material = &kDebrisMaterials[ 0 ];
    bool useMotion       = false;
    uint32_t effectImage = 0;  // the main pass's output, "fxTex"
    uint32_t physics     = 0;
    uint32_t field       = 0;
    uint32_t motion      = 0;  // the motion field, or the mask field without one
};

using StatePairs = std::array< RenderTarget, 8 >;

// One stage of the simulation: every stage reads all four current entries and
// computes the same new state, keeping only its own part.
void DrawSimulationStage( ShaderProgram& sim, const ffglex::ScreenQuad& quad, const DebrisFrame& frame, StatePairs& state,
                          int now, int next, int stage )
{
    TargetScope target( StateEntry( state, stage, next ).FramebufferId(), kPieces, 1 );
    ffglex::ScopedProgramBinding use( sim.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, TextureOf( StateEntry( state, 0, now ) ) );
    textures.Bind( 2, TextureOf( StateEntry( state, 1, now ) ) );
    textures.Bind( 3, TextureOf( StateEntry( state, 2, now ) ) );
    textures.Bind( 4, frame.physics );
    textures.Bind( 5, frame.field );
    textures.Bind( 6, frame.motion );
    textures.Bind( 7, TextureOf( StateEntry( state, 3, now ) ) );
    sim.SetInt( "fxTex", 0 );
    sim.SetInt( "s0Tex", 1 );
    sim.SetInt( "s1Tex", 2 );
    sim.SetInt( "s2Tex", 3 );
    sim.SetInt( "physTex", 4 );
    sim.SetInt( "fieldTex", 5 );
    sim.SetInt( "motionTex", 6 );
    sim.SetInt( "s3Tex", 7 );
    sim.SetFloat( "useMotion", frame.useMotion ? 1.0f : 0.0f );
    sim.SetFloat( "dt", frame.dt );
    sim.SetFloat( "amount", frame.amount );
    sim.SetFloat( "inertia", frame.inertia );
    sim.SetFloat( "seed", frame.seed );
    sim.SetFloat( "stage", static_cast< float >( stage ) );
    sim.SetFloat( "aspect", frame.aspect );
    SetSimulationFields( sim, *frame.material );
    sim.SetFloat( "mCollide", frame.collide * frame.material->mCollide );
    sim.SetFloat( "mFloor", frame.ground );
    quad.Draw();
}

// Newborn pieces capture their sprite from the effect image; every other
// tile is copied from the previous atlas.
void DrawAtlas( ShaderProgram& atlas, const ffglex::ScreenQuad& quad, const DebrisFrame& frame, StatePairs& state,
                std::array< RenderTarget, 2 >& atlasPair, int now, int next )
{
    TargetScope target( atlasPair[ static_cast< size_t >( next ) ].FramebufferId(), kAtlasWidth, kAtlasHeight );
    ffglex::ScopedProgramBinding use( atlas.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, TextureOf( atlasPair[ static_cast< size_t >( now ) ] ) );
    textures.Bind( 2, TextureOf( StateEntry( state, 0, next ) ) );
    textures.Bind( 3, TextureOf( StateEntry( state, 2, next ) ) );
    atlas.SetInt( "fxTex", 0 );
    atlas.SetInt( "prevAtlas", 1 );
    atlas.SetInt( "s0Tex", 2 );
    atlas.SetInt( "s2Tex", 3 );
    atlas.SetFloat( "aspect", frame.aspect );
    quad.Draw();
}

// What the tile pass and the composite of one frame read.
struct CompositeFrame
{
    float aspect = 1.7778f;
    float dt     = 1.0f / 60.0f;
    float ptime  = 0.0f;
    const DebrisMaterial* material = &kDebrisMaterials[ 0 ];
    uint32_t effectImage = 0;
    std::array< uint32_t, kStages > state{};  // the current entry of each stage
    int width = 0, height = 0;                // pixels of the composite
    // The effect image's framebuffer when it may be copied to the composite's
    // viewport at (x, y) as it is; 0 to draw it instead.
    uint32_t effectCopyFramebuffer = 0;
    int x = 0, y = 0;
};

void BindState( ShaderProgram& program, PassTextures& textures, const CompositeFrame& frame, int firstUnit )
{
    const char* const names[ kStages ] = { "s0Tex", "s1Tex", "s2Tex", "s3Tex" };
    for( int stage = 0; stage < kStages; ++stage )
    {
        textures.Bind( firstUnit + stage, frame.state[ static_cast< size_t >( stage ) ] );
        program.SetInt( names[ stage ], firstUnit + stage );
    }
}

// The pieces whose reach or shadow touches each square of `squareSize`
// pixels, one texel per square, from this frame's piece views.
void DrawSquareLists( ShaderProgram& tiles, const ffglex::ScreenQuad& quad, const CompositeFrame& frame, uint32_t views,
                      uint32_t framebuffer, int columns, int rows, int squareSize )
{
    TargetScope scope( framebuffer, columns, rows );
    ffglex::ScopedProgramBinding use( tiles.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, views );
    tiles.SetInt( "viewTex", 0 );
    tiles.SetFloat( "aspect", frame.aspect );
    tiles.SetVec2( "outputSize", static_cast< float >( frame.width ), static_cast< float >( frame.height ) );
    tiles.SetInt( "tileSize", squareSize );
    quad.Draw();
}

// Each piece's view, then for every tile of the composite the pieces that
// may show in it, and the same for every block of tiles.
void DrawTileLists( ShaderProgram& views, ShaderProgram& tiles, const ffglex::ScreenQuad& quad, const CompositeFrame& frame,
                    const DebrisTiles& target )
{
    {
        TargetScope scope( target.ViewFramebufferId(), target.Pieces(), 1 );
        ffglex::ScopedProgramBinding use( views.ProgramId() );
        PassTextures textures;
        BindState( views, textures, frame, 0 );
        SetReachFields( views, *frame.material, frame.aspect, frame.dt );
        quad.Draw();
    }
    DrawSquareLists( tiles, quad, frame, target.ViewTexture(), target.FramebufferId(), target.Columns(), target.Rows(),
                     DebrisTiles::kTileSize );
    DrawSquareLists( tiles, quad, frame, target.ViewTexture(), target.BlockFramebufferId(), target.BlockColumns(),
                     target.BlockRows(), DebrisTiles::kTileSize * DebrisTiles::kBlockTiles );
}

// Which lists the composite reads: one per tile and one per block, or the
// one of every piece with the whole output as its one tile and block.
struct CompositeLists
{
    uint32_t texture = 0;
    uint32_t blockTexture = 0;
    int tileSize     = 0;
    int blockTiles   = 1;
    int blocks       = 1;
};

// Binds the lists and sets the uniforms the block quads' vertex stage reads;
// `listed` picks the blocks that list a piece, or those that list none.
void SetBlockQuads( ShaderProgram& program, PassTextures& textures, const CompositeFrame& frame, const CompositeLists& lists,
                    bool listed )
{
    textures.Bind( 6, lists.texture );
    textures.Bind( 7, lists.blockTexture );
    program.SetInt( "tileTex", 6 );
    program.SetInt( "blockTex", 7 );
    program.SetVec2( "outputSize", static_cast< float >( frame.width ), static_cast< float >( frame.height ) );
    program.SetInt( "tileSize", lists.tileSize );
    program.SetInt( "blockTiles", lists.blockTiles );
    program.SetInt( "listedBlocks", listed ? 1 : 0 );
}

// The bare effect image where no piece shows, into whatever framebuffer and
// viewport are current. Where the image is the composite's size and the host
// does not blend, a framebuffer copy of the whole image gives the same pixels
// (the main pass ends in valid premultiplied colour, so the bare image's
// limits change nothing) at the cost of a memory copy; the composite's
// blocks then replace their part of it.
void DrawBareImage( ShaderProgram& bare, const DebrisTiles& tiles, const CompositeFrame& frame, const CompositeLists& lists )
{
    if( frame.effectCopyFramebuffer != 0 )
    {
        GLint keptRead = 0;
        glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &keptRead );
        glBindFramebuffer( GL_READ_FRAMEBUFFER, frame.effectCopyFramebuffer );
        glBlitFramebuffer( 0, 0, frame.width, frame.height, frame.x, frame.y, frame.x + frame.width, frame.y + frame.height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST );
        glBindFramebuffer( GL_READ_FRAMEBUFFER, static_cast< GLuint >( keptRead ) );
        return;
    }
    ffglex::ScopedProgramBinding use( bare.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    bare.SetInt( "fxTex", 0 );
    SetBlockQuads( bare, textures, frame, lists, false );
    tiles.DrawQuads( lists.blocks );
}

// The effect image and the pieces each tile lists, into whatever
// framebuffer and viewport are current: the bare effect image where no
// piece shows, the full composite over the blocks whose tiles list a piece.
void DrawComposite( ShaderProgram& draw, ShaderProgram& bare, const CompositeFrame& frame, uint32_t atlas,
                    const DebrisTiles& tiles, const CompositeLists& lists )
{
    DrawBareImage( bare, tiles, frame, lists );
    ffglex::ScopedProgramBinding use( draw.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, atlas );
    BindState( draw, textures, frame, 2 );
    SetBlockQuads( draw, textures, frame, lists, true );
    draw.SetInt( "fxTex", 0 );
    draw.SetInt( "atlasTex", 1 );
    draw.SetFloat( "ptime", frame.ptime );
    SetReachFields( draw, *frame.material, frame.aspect, frame.dt );
    const DebrisMaterial& m = *frame.material;
    draw.SetFloat( "mLife", m.mLife );
    draw.SetFloat( "mTwinkle", m.mTwinkle );
    draw.SetFloat( "mAdditive", m.mAdditive );
    tiles.DrawQuads( lists.blocks );
}

// Both entries of the four state pairs and of the atlas pair, cleared so that
// every piece starts dead and every tile empty, and the list of every piece.
// On failure nothing half-made stays behind, so the next frame starts again
// from an empty set.
bool CreateDebrisTargets( StatePairs& state, std::array< RenderTarget, 2 >& atlasPair, DebrisTiles& tiles )
{
    bool ok = true;
    for( int e = 0; e < 2 && ok; ++e )
    {
        for( int stage = 0; stage < kStages && ok; ++stage )
            ok = Recreate( StateEntry( state, stage, e ), kPieces, 1, GL_RGBA32F );
        ok = ok && Recreate( atlasPair[ static_cast< size_t >( e ) ], kAtlasWidth, kAtlasHeight, GL_RGBA8 );
    }
    ok = ok && tiles.CreateFixed( kPieces );
    if( !ok )
    {
        for( RenderTarget& target : state )
            target.Release();
        for( RenderTarget& target : atlasPair )
            target.Release();
        tiles.Release();
        return false;
    }
    for( const RenderTarget& target : state )
        ClearTarget( target );
    for( const RenderTarget& target : atlasPair )
        ClearTarget( target );
    return true;
}

}  // namespace

void FXBase::StartDebrisPrograms()
{
    if( debrisCompileFailed )
        return;
    // The drawing, tile and piece-view programs share the reach of a piece.
    const std::string reach = pipeline_glsl::debris_reach;
    const std::string sim   = TextOr( debrisFragmentTexts[ 0 ], pipeline_glsl::debris_sim );
    const std::string atlas = TextOr( debrisFragmentTexts[ 1 ], pipeline_glsl::debris_atlas );
    const std::string draw  = TextOr( debrisFragmentTexts[ 2 ], reach + pipeline_glsl::debris_draw );
    const std::string tiles = TextOr( debrisFragmentTexts[ 3 ], reach + pipeline_glsl::debris_tiles );
    const std::string bare  = TextOr( debrisFragmentTexts[ 4 ], pipeline_glsl::debris_bare );
    const std::string views = TextOr( debrisFragmentTexts[ 5 ], reach + pipeline_glsl::debris_views );
    const char* vertex = PassVertexShader();
    debrisSimProgram.Start( vertex, nullptr, sim.c_str() );
    debrisDrawProgram.Start( pipeline_glsl::debris_blocks, nullptr, draw.c_str() );
    debrisAtlasProgram.Start( vertex, nullptr, atlas.c_str() );
    debrisTileProgram.Start( vertex, nullptr, tiles.c_str() );
    debrisBareProgram.Start( pipeline_glsl::debris_blocks, nullptr, bare.c_str() );
    debrisViewProgram.Start( vertex, nullptr, views.c_str() );
    // A replaced drawing text (tests) is drawn for every shape; a shape's
    // composite that fails leaves the one for every shape drawing it.
    if( debrisFragmentTexts[ 2 ] != nullptr )
        return;
    for( size_t shape = 0; shape < debrisShapePrograms.size(); ++shape )
    {
        const std::string text = DebrisShaderText( reach + pipeline_glsl::debris_draw, static_cast< int >( shape ) );
        debrisShapePrograms[ shape ].Start( pipeline_glsl::debris_blocks, nullptr, text.c_str() );
    }
}

bool FXBase::EnsureDebrisResources( int w, int h )
{
    if( w <= 0 || h <= 0 || debrisCompileFailed )
        return false;

    if( !AcquireSharedTarget( debrisOffscreen, w, h ) )
    {
        debrisOffscreenSize = {};
        return false;
    }

    // The particle and atlas targets do not depend on the size; only the
    // offscreen follows it.
    const bool created = IsValid( StateEntry( debrisStatePairs, 0, 0 ) );
    if( debrisOffscreenSize == TargetSize{ w, h } && created )
        return true;
    if( !created && !CreateDebrisTargets( debrisStatePairs, debrisAtlasPair, debrisTiles ) )
    {
        debrisOffscreenSize = {};
        return false;
    }
    debrisOffscreenSize = { w, h };
    return true;
}

void FXBase::RunDebris( const FrameInputs& in )
{
    DebrisFrame frame;
    const int dw        = debrisOffscreen.Width();
    const int dh        = debrisOffscreen.Height();
    frame.aspect        = DebrisAspect( dw, dh );
    frame.inertia       = ParamValueOr( "Inertia", 1.0f );
    ++debrisFrame;
    frame.seed          = static_cast< float >( debrisFrame % 9973 ) * 0.61803f + 1.0f;
    debrisClock         = std::fmod( debrisClock + frameDt, kClockWrap );
    frame.dt            = frameDt;
    frame.amount        = ParamValueOr( "Debris", 0.0f );
    frame.collide       = ParamValueOr( "Collide", 1.0f );
    frame.ground        = ParamValueOr( "Ground", 1.0f );
    frame.material      = &MaterialFor( ParamValueOr( "Material", 0.0f ), autoMaterial );
    frame.useMotion     = motionOwned;
    frame.effectImage   = debrisOffscreen.TextureId();
    frame.physics       = TextureOf( physPair[ physIndex ] );
    frame.field         = TextureOf( maskFieldPair[ maskFieldIndex ] );
    frame.motion        = motionOwned ? TextureOf( motionPair[ motionIndex ] ) : frame.field;

    const int now  = debrisIndex;
    const int next = debrisIndex ^ 1;
    for( int stage = 0; stage < kStages; ++stage )
        DrawSimulationStage( debrisSimProgram, quad, frame, debrisStatePairs, now, next, stage );
    DrawAtlas( debrisAtlasProgram, quad, frame, debrisStatePairs, debrisAtlasPair, now, next );
    debrisIndex = next;

    DrawDebrisComposite( in );
}

ShaderProgram& FXBase::CompositeProgramFor( int shape )
{
    const size_t k = static_cast< size_t >( shape );
    if( debrisGenericComposite || shape < 0 || k >= debrisShapePrograms.size() || !debrisShapePrograms[ k ].IsReady() )
        return debrisDrawProgram;
    return debrisShapePrograms[ k ];
}

void FXBase::DrawDebrisComposite( const FrameInputs& in )
{
    CompositeFrame frame;
    frame.aspect      = DebrisAspect( debrisOffscreen.Width(), debrisOffscreen.Height() );
    frame.dt          = frameDt;
    frame.ptime       = debrisClock;
    frame.material    = &MaterialFor( ParamValueOr( "Material", 0.0f ), autoMaterial );
    frame.effectImage = debrisOffscreen.TextureId();
    for( int stage = 0; stage < kStages; ++stage )
        frame.state[ static_cast< size_t >( stage ) ] = TextureOf( StateEntry( debrisStatePairs, stage, debrisIndex ) );
    frame.width  = in.W;
    frame.height = in.H;
    frame.x      = in.x;
    frame.y      = in.y;
    // A copy does not blend: a host that leaves blending on gets the draw.
    if( debrisOffscreen.Width() == in.W && debrisOffscreen.Height() == in.H && !in.hostBlends )
        frame.effectCopyFramebuffer = debrisOffscreen.FramebufferId();

    // Without its tile lists the composite visits every piece over the whole
    // output as one tile: the same picture, only slower.
    CompositeLists lists{ debrisTiles.EveryPieceTexture(), debrisTiles.EveryPieceTexture(), std::max( in.W, in.H ), 1, 1 };
    if( !debrisEveryPiece && debrisTiles.EnsureFor( in.W, in.H ) )
    {
        DrawTileLists( debrisViewProgram, debrisTileProgram, quad, frame, debrisTiles );
        lists = { debrisTiles.TileTexture(), debrisTiles.BlockTexture(), DebrisTiles::kTileSize, DebrisTiles::kBlockTiles,
                  debrisTiles.Blocks() };
    }

    // The composite goes to the host's framebuffer at the host's viewport.
    RestoreViewport( in );
    const HostDrawBlending blending( in.hostBlends );
    DrawComposite( CompositeProgramFor( frame.material->mShape ), debrisBareProgram, frame,
                   TextureOf( debrisAtlasPair[ static_cast< size_t >( debrisIndex ) ] ), debrisTiles, lists );
}

}  // namespace ffglqs
