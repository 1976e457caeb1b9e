// Debris: 96 pieces that break off the effect where the body moves, whose
// whole state lives in four one-row float textures advanced on the GPU once
// per frame, each carrying a sprite cut from the effect image where it was
// born; the last pass composites the effect image and the pieces into the
// host's framebuffer.

#include <GL/glew.h>

#include <cmath>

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

}  // namespace

bool FXBase::EnsureDebrisResources( int w, int h )
{
    if( w <= 0 || h <= 0 )
        return false;

    ShaderProgram* const programs[ 3 ] = { &debrisSimProgram, &debrisDrawProgram, &debrisAtlasProgram };
    if( !debrisSimProgram.IsReady() || !debrisDrawProgram.IsReady() || !debrisAtlasProgram.IsReady() )
    {
        if( debrisCompileFailed )
            return false;
        const char* const fragments[ 3 ] = { TextOr( debrisFragmentTexts[ 0 ], pipeline_glsl::debris_sim ),
                                             TextOr( debrisFragmentTexts[ 2 ], pipeline_glsl::debris_draw ),
                                             TextOr( debrisFragmentTexts[ 1 ], pipeline_glsl::debris_atlas ) };
        for( int p = 0; p < 3; ++p )
        {
            if( !programs[ p ]->Compile( PassVertexShader(), fragments[ p ] ) )
            {
                for( ShaderProgram* program : programs )
                    program->Release();
                debrisCompileFailed = true;
                return false;
            }
        }
    }

    if( !AcquireSharedTarget( debrisOffscreen, w, h ) )
    {
        debrisOffscreenSize = {};
        return false;
    }

    const bool created = IsValid( StateEntry( debrisStatePairs, 0, 0 ) );
    if( debrisOffscreenSize == TargetSize{ w, h } && created )
        return true;

    if( !created )
    {
        bool ok = true;
        for( int e = 0; e < 2 && ok; ++e )
        {
            for( int stage = 0; stage < kStages && ok; ++stage )
                ok = Recreate( StateEntry( debrisStatePairs, stage, e ), kPieces, 1, GL_RGBA32F );
            ok = ok && Recreate( debrisAtlasPair[ static_cast< size_t >( e ) ], kAtlasWidth, kAtlasHeight, GL_RGBA8 );
        }
        if( !ok )
        {
            // Nothing half-made stays behind: the next frame starts again
            // from an empty set, which the validity test above relies on.
            for( RenderTarget& target : debrisStatePairs )
                target.Release();
            for( RenderTarget& target : debrisAtlasPair )
                target.Release();
            debrisOffscreenSize = {};
            return false;
        }
        // All pieces start dead, every tile empty.
        for( const RenderTarget& target : debrisStatePairs )
            ClearTarget( target );
        for( const RenderTarget& target : debrisAtlasPair )
            ClearTarget( target );
    }

    debrisOffscreenSize = { w, h };
    return true;
}

void FXBase::RunDebris( const FrameInputs& in )
{
    const int dw       = debrisOffscreen.Width();
    const int dh       = debrisOffscreen.Height();
    const float aspect = dh < 1 ? 1.7778f : static_cast< float >( dw ) / static_cast< float >( dh );
    const float inertia = ParamValueOr( "Inertia", 1.0f );
    ++debrisFrame;
    const float seed = static_cast< float >( debrisFrame % 9973 ) * 0.61803f + 1.0f;
    debrisClock      = std::fmod( debrisClock + frameDt, kClockWrap );
    const DebrisMaterial& material = kDebrisMaterials[ static_cast< size_t >( DebrisMaterialRow( ParamValueOr( "Material", 0.0f ), autoMaterial ) ) ];

    const int now  = debrisIndex;
    const int next = debrisIndex ^ 1;
    const uint32_t effectImage = debrisOffscreen.TextureId();

    // Simulation: four draws of the same step, each keeping one stage.
    {
        const uint32_t motion = motionOwned ? TextureOf( motionPair[ motionIndex ] ) : TextureOf( maskFieldPair[ maskFieldIndex ] );
        for( int stage = 0; stage < kStages; ++stage )
        {
            TargetScope target( StateEntry( debrisStatePairs, stage, next ).FramebufferId(), kPieces, 1 );
            ffglex::ScopedProgramBinding use( debrisSimProgram.ProgramId() );
            PassTextures textures;
            textures.Bind( 0, effectImage );
            textures.Bind( 1, TextureOf( StateEntry( debrisStatePairs, 0, now ) ) );
            textures.Bind( 2, TextureOf( StateEntry( debrisStatePairs, 1, now ) ) );
            textures.Bind( 3, TextureOf( StateEntry( debrisStatePairs, 2, now ) ) );
            textures.Bind( 4, TextureOf( physPair[ physIndex ] ) );
            textures.Bind( 5, TextureOf( maskFieldPair[ maskFieldIndex ] ) );
            textures.Bind( 6, motion );
            textures.Bind( 7, TextureOf( StateEntry( debrisStatePairs, 3, now ) ) );
            debrisSimProgram.SetInt( "fxTex", 0 );
            debrisSimProgram.SetInt( "s0Tex", 1 );
            debrisSimProgram.SetInt( "s1Tex", 2 );
            debrisSimProgram.SetInt( "s2Tex", 3 );
            debrisSimProgram.SetInt( "physTex", 4 );
            debrisSimProgram.SetInt( "fieldTex", 5 );
            debrisSimProgram.SetInt( "motionTex", 6 );
            debrisSimProgram.SetInt( "s3Tex", 7 );
            debrisSimProgram.SetFloat( "useMotion", motionOwned ? 1.0f : 0.0f );
            debrisSimProgram.SetFloat( "dt", frameDt );
            debrisSimProgram.SetFloat( "amount", ParamValueOr( "Debris", 0.0f ) );
            debrisSimProgram.SetFloat( "inertia", inertia );
            debrisSimProgram.SetFloat( "seed", seed );
            debrisSimProgram.SetFloat( "stage", static_cast< float >( stage ) );
            debrisSimProgram.SetFloat( "aspect", aspect );
            SetSimulationFields( debrisSimProgram, material );
            debrisSimProgram.SetFloat( "mCollide", ParamValueOr( "Collide", 1.0f ) * material.mCollide );
            debrisSimProgram.SetFloat( "mFloor", ParamValueOr( "Ground", 1.0f ) );
            quad.Draw();
        }
    }

    // Atlas: newborn pieces capture their sprite, the other tiles are copied.
    {
        TargetScope target( debrisAtlasPair[ static_cast< size_t >( next ) ].FramebufferId(), kAtlasWidth, kAtlasHeight );
        ffglex::ScopedProgramBinding use( debrisAtlasProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, effectImage );
        textures.Bind( 1, TextureOf( debrisAtlasPair[ static_cast< size_t >( now ) ] ) );
        textures.Bind( 2, TextureOf( StateEntry( debrisStatePairs, 0, next ) ) );
        textures.Bind( 3, TextureOf( StateEntry( debrisStatePairs, 2, next ) ) );
        debrisAtlasProgram.SetInt( "fxTex", 0 );
        debrisAtlasProgram.SetInt( "prevAtlas", 1 );
        debrisAtlasProgram.SetInt( "s0Tex", 2 );
        debrisAtlasProgram.SetInt( "s2Tex", 3 );
        debrisAtlasProgram.SetFloat( "aspect", aspect );
        quad.Draw();
    }

    debrisIndex = next;

    // The composite, into the host's framebuffer at the host's viewport.
    RestoreViewport( in );
    ffglex::ScopedProgramBinding use( debrisDrawProgram.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, effectImage );
    textures.Bind( 1, TextureOf( debrisAtlasPair[ static_cast< size_t >( debrisIndex ) ] ) );
    for( int stage = 0; stage < kStages; ++stage )
        textures.Bind( 2 + stage, TextureOf( StateEntry( debrisStatePairs, stage, debrisIndex ) ) );
    debrisDrawProgram.SetInt( "fxTex", 0 );
    debrisDrawProgram.SetInt( "atlasTex", 1 );
    debrisDrawProgram.SetInt( "s0Tex", 2 );
    debrisDrawProgram.SetInt( "s1Tex", 3 );
    debrisDrawProgram.SetInt( "s2Tex", 4 );
    debrisDrawProgram.SetInt( "s3Tex", 5 );
    debrisDrawProgram.SetFloat( "lastDt", frameDt );
    debrisDrawProgram.SetFloat( "aspect", aspect );
    debrisDrawProgram.SetFloat( "ptime", debrisClock );
    SetDrawingFields( debrisDrawProgram, material );
    quad.Draw();
}

}  // namespace ffglqs
