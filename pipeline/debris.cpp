// Debris: kDebrisPieces pieces that break off the effect where the body
// moves, whose whole state lives in four one-row float textures advanced on
// the GPU once per frame, each carrying a sprite cut from the effect image
// where it was born. A small pass lists for every screen tile the pieces
// that may show in it, and the last pass composites the effect image and
// the listed pieces into the host's framebuffer. The draws themselves, with
// their uniforms, are in debris_draws.cpp.

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "framework/FXBase.h"
#include "pipeline/pass_draw.h"
#include "pipeline/debris_draws.h"
#include "pipeline/debris_layout.h"
#include "pipeline/debris_materials.h"

namespace ffglqs
{

namespace
{

constexpr int kPieces       = kDebrisPieces;
constexpr int kAtlasWidth   = kDebrisAtlasWidth;
constexpr int kAtlasHeight  = kDebrisAtlasHeight;
constexpr int kStages       = kDebrisStages;
constexpr float kClockWrap  = 4096.0f;

// Stage k, entry e of the four state pairs.
RenderTarget& StateEntry( std::array< RenderTarget, 8 >& pairs, int stage, int entry )
{
    return pairs[ static_cast< size_t >( 2 * stage + entry ) ];
}

using StatePairs = std::array< RenderTarget, 8 >;

// Entry e of every stage.
DebrisStageTextures StateEntries( StatePairs& state, int entry )
{
    DebrisStageTextures textures{};
    for( int stage = 0; stage < kStages; ++stage )
        textures[ static_cast< size_t >( stage ) ] = TextureOf( StateEntry( state, stage, entry ) );
    return textures;
}

const DebrisMaterial& MaterialFor( float option, int autoRow )
{
    return kDebrisMaterials[ static_cast< size_t >( DebrisMaterialRow( option, autoRow ) ) ];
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
    const std::array< ShaderProgram*, kDebrisProgramCount > programs{ &debrisSimProgram,  &debrisAtlasProgram,
                                                                      &debrisDrawProgram, &debrisTileProgram,
                                                                      &debrisBareProgram, &debrisViewProgram };
    for( int k = 0; k < kDebrisProgramCount; ++k )
    {
        const auto program       = static_cast< DebrisProgram >( k );
        const char* replacement  = debrisFragmentTexts[ static_cast< size_t >( k ) ];
        const std::string text   = replacement != nullptr ? std::string( replacement ) : DebrisFragmentText( program );
        programs[ static_cast< size_t >( k ) ]->Start( DebrisVertexText( program ), nullptr, text.c_str() );
    }
    // A replaced drawing text (tests) is drawn for every shape; a shape's
    // composite that fails leaves the one for every shape drawing it.
    if( debrisFragmentTexts[ static_cast< size_t >( DebrisProgram::Composite ) ] != nullptr )
        return;
    for( size_t shape = 0; shape < debrisShapePrograms.size(); ++shape )
    {
        const std::string text = DebrisFragmentText( DebrisProgram::Composite, static_cast< int >( shape ) );
        debrisShapePrograms[ shape ].Start( DebrisVertexText( DebrisProgram::Composite ), nullptr, text.c_str() );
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
    DebrisSimulationFrame frame;
    const int dw        = debrisOffscreen.Width();
    const int dh        = debrisOffscreen.Height();
    frame.aspect        = DebrisAspect( dw, dh );
    frame.inertia       = common[ CommonParam::Inertia ].Value();
    ++debrisFrame;
    frame.seed          = static_cast< float >( debrisFrame % 9973 ) * 0.61803f + 1.0f;
    debrisClock         = std::fmod( debrisClock + frameDt, kClockWrap );
    frame.dt            = frameDt;
    frame.amount        = common[ CommonParam::Debris ].Value();
    frame.collide       = common[ CommonParam::Collide ].Value();
    frame.ground        = common[ CommonParam::Ground ].Value();
    frame.material      = &MaterialFor( common[ CommonParam::Material ].Value(), autoMaterial );
    frame.useMotion     = motionOwned;
    frame.effectImage   = debrisOffscreen.TextureId();
    frame.physics       = TextureOf( physics.Current() );
    frame.field         = TextureOf( maskField.Current() );
    frame.motion        = motionOwned ? TextureOf( motion.Current() ) : frame.field;

    const int now  = debrisIndex;
    const int next = debrisIndex ^ 1;
    const DebrisStageTextures current = StateEntries( debrisStatePairs, now );
    for( int stage = 0; stage < kStages; ++stage )
        DrawDebrisSimulationStage( debrisSimProgram, quad, frame, current, StateEntry( debrisStatePairs, stage, next ).FramebufferId(),
                                   stage );
    DrawDebrisAtlas( debrisAtlasProgram, quad, frame, TextureOf( debrisAtlasPair[ static_cast< size_t >( now ) ] ),
                     StateEntries( debrisStatePairs, next ), debrisAtlasPair[ static_cast< size_t >( next ) ].FramebufferId() );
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
    DebrisCompositeFrame frame;
    frame.aspect      = DebrisAspect( debrisOffscreen.Width(), debrisOffscreen.Height() );
    frame.dt          = frameDt;
    frame.ptime       = debrisClock;
    frame.material    = &MaterialFor( common[ CommonParam::Material ].Value(), autoMaterial );
    frame.effectImage = debrisOffscreen.TextureId();
    frame.atlas       = TextureOf( debrisAtlasPair[ static_cast< size_t >( debrisIndex ) ] );
    frame.state       = StateEntries( debrisStatePairs, debrisIndex );
    frame.width  = in.W;
    frame.height = in.H;
    frame.x      = in.x;
    frame.y      = in.y;
    // A copy does not blend: a host that leaves blending on gets the draw.
    if( debrisOffscreen.Width() == in.W && debrisOffscreen.Height() == in.H && !in.hostBlends )
        frame.effectCopyFramebuffer = debrisOffscreen.FramebufferId();

    // Without its tile lists the composite visits every piece over the whole
    // output as one tile: the same picture, only slower.
    DebrisLists lists = DebrisLists::Single( debrisTiles.EveryPieceTexture(), frame );
    if( !debrisEveryPiece && debrisTiles.EnsureFor( in.W, in.H ) )
    {
        DrawDebrisTileLists( debrisViewProgram, debrisTileProgram, quad, frame, debrisTiles );
        lists = DebrisLists::Tiles( debrisTiles );
    }

    // The composite goes to the host's framebuffer at the host's viewport.
    RestoreViewport( in );
    const HostDrawBlending blending( in.hostBlends );
    ffglqs::DrawDebrisComposite( CompositeProgramFor( frame.material->mShape ), debrisBareProgram, frame, debrisTiles, lists );
}

}  // namespace ffglqs
