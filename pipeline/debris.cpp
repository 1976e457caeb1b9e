// Debris: 96 pieces that break off the effect where the body moves, whose
// whole state lives in four one-row float textures advanced on the GPU once
// per frame, each carrying a sprite cut from the effect image where it was
// born; the last pass composites the effect image and the pieces into the
// host's framebuffer.

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstdint>

#include "framework/FXBase.h"
#include "pipeline/PassDraw.h"
#include "pipeline/PipelineGlsl.h"
#include "pipeline/debris_materials.h"

namespace ffglqs
{

namespace
{

constexpr int kPieces       = 96;
constexpr int kAtlasWidth   = 384;  // 12 tiles of 32 texels
constexpr int kAtlasHeight  = 256;  // 8 tiles of 32 texels
constexpr int kStages       = 4;
constexpr float kClockWrap  = 4096.0f;

const char* TextOr( const char* text, const char* builtIn )
{
    return text != nullptr ? text : builtIn;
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

void SetDrawingFields( ShaderProgram& draw, const DebrisMaterial& m )
{
    draw.SetFloat( "mLife", m.mLife );
    draw.SetFloat( "mStretch", m.mStretch );
    draw.SetFloat( "mExpand", m.mExpand );
    draw.SetFloat( "mTwinkle", m.mTwinkle );
    draw.SetFloat( "mAdditive", m.mAdditive );
    draw.SetFloat( "mQuant", m.mQuant );
    draw.SetFloat( "mFlutA", m.mFlutA );
    draw.SetFloat( "mFlutW", m.mFlutW );
    draw.SetInt( "mShape", m.mShape );
}

// What every debris draw of one frame reads.
struct DebrisFrame
{
    float aspect  = 1.7778f;
    float inertia = 1.0f;
    float seed    = 1.0f;
    float ptime   = 0.0f;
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

// The effect image and the pieces of the new state, into whatever
// framebuffer and viewport are current.
void DrawComposite( ShaderProgram& draw, const ffglex::ScreenQuad& quad, const DebrisFrame& frame, StatePairs& state,
                    const RenderTarget& atlas, int entry )
{
    ffglex::ScopedProgramBinding use( draw.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, TextureOf( atlas ) );
    for( int stage = 0; stage < kStages; ++stage )
        textures.Bind( 2 + stage, TextureOf( StateEntry( state, stage, entry ) ) );
    draw.SetInt( "fxTex", 0 );
    draw.SetInt( "atlasTex", 1 );
    draw.SetInt( "s0Tex", 2 );
    draw.SetInt( "s1Tex", 3 );
    draw.SetInt( "s2Tex", 4 );
    draw.SetInt( "s3Tex", 5 );
    draw.SetFloat( "lastDt", frame.dt );
    draw.SetFloat( "aspect", frame.aspect );
    draw.SetFloat( "ptime", frame.ptime );
    SetDrawingFields( draw, *frame.material );
    quad.Draw();
}

struct DebrisTexts
{
    const char* sim;
    const char* atlas;
    const char* draw;
};

// Compiles the three programs in the order simulation, drawing, atlas; on
// any failure all three are released.
bool CompileDebrisPrograms( ShaderProgram& sim, ShaderProgram& draw, ShaderProgram& atlas, const DebrisTexts& texts )
{
    if( sim.Compile( PassVertexShader(), texts.sim ) && draw.Compile( PassVertexShader(), texts.draw ) &&
        atlas.Compile( PassVertexShader(), texts.atlas ) )
        return true;
    sim.Release();
    draw.Release();
    atlas.Release();
    return false;
}

// Both entries of the four state pairs and of the atlas pair, cleared so that
// every piece starts dead and every tile empty. On failure nothing half-made
// stays behind, so the next frame starts again from an empty set.
bool CreateDebrisTargets( StatePairs& state, std::array< RenderTarget, 2 >& atlasPair )
{
    bool ok = true;
    for( int e = 0; e < 2 && ok; ++e )
    {
        for( int stage = 0; stage < kStages && ok; ++stage )
            ok = Recreate( StateEntry( state, stage, e ), kPieces, 1, GL_RGBA32F );
        ok = ok && Recreate( atlasPair[ static_cast< size_t >( e ) ], kAtlasWidth, kAtlasHeight, GL_RGBA8 );
    }
    if( !ok )
    {
        for( RenderTarget& target : state )
            target.Release();
        for( RenderTarget& target : atlasPair )
            target.Release();
        return false;
    }
    for( const RenderTarget& target : state )
        ClearTarget( target );
    for( const RenderTarget& target : atlasPair )
        ClearTarget( target );
    return true;
}

}  // namespace

bool FXBase::EnsureDebrisResources( int w, int h )
{
    if( w <= 0 || h <= 0 )
        return false;

    if( !debrisSimProgram.IsReady() || !debrisDrawProgram.IsReady() || !debrisAtlasProgram.IsReady() )
    {
        if( debrisCompileFailed )
            return false;
        const DebrisTexts texts{ TextOr( debrisFragmentTexts[ 0 ], pipeline_glsl::debris_sim ),
                                 TextOr( debrisFragmentTexts[ 1 ], pipeline_glsl::debris_atlas ),
                                 TextOr( debrisFragmentTexts[ 2 ], pipeline_glsl::debris_draw ) };
        if( !CompileDebrisPrograms( debrisSimProgram, debrisDrawProgram, debrisAtlasProgram, texts ) )
        {
            debrisCompileFailed = true;
            return false;
        }
    }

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
    if( !created && !CreateDebrisTargets( debrisStatePairs, debrisAtlasPair ) )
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
    frame.aspect        = dh < 1 ? 1.7778f : static_cast< float >( dw ) / static_cast< float >( dh );
    frame.inertia       = ParamValueOr( "Inertia", 1.0f );
    ++debrisFrame;
    frame.seed          = static_cast< float >( debrisFrame % 9973 ) * 0.61803f + 1.0f;
    debrisClock         = std::fmod( debrisClock + frameDt, kClockWrap );
    frame.ptime         = debrisClock;
    frame.dt            = frameDt;
    frame.amount        = ParamValueOr( "Debris", 0.0f );
    frame.collide       = ParamValueOr( "Collide", 1.0f );
    frame.ground        = ParamValueOr( "Ground", 1.0f );
    frame.material      = &kDebrisMaterials[ static_cast< size_t >( DebrisMaterialRow( ParamValueOr( "Material", 0.0f ), autoMaterial ) ) ];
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

    // The composite goes to the host's framebuffer at the host's viewport.
    RestoreViewport( in );
    DrawComposite( debrisDrawProgram, quad, frame, debrisStatePairs, debrisAtlasPair[ static_cast< size_t >( debrisIndex ) ], debrisIndex );
}

}  // namespace ffglqs
