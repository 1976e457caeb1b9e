/*
 * Copies the input frame into a ring of up to four scaled textures and hands them to the main
 * program with their ages. Capture either refills the whole ring with the present frame or
 * overwrites the slot at writeIndex, which holds the oldest capture, and BindForMain walks
 * backwards from that index. Configure has to come before Compile, because a count of 0 skips the
 * program. A recorded size of 0 x 0 means there is no ring to write or bind.
 */
#include "pipeline/echo_pass.h"

#include <GL/glew.h>

#include <algorithm>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/pass_draw.h"
#include "pipeline/size_rules.h"
#include "pipeline/texture_units.h"

namespace ffglqs
{

void EchoPass::Configure( int slots, float echoScale, float echoInterval )
{
    // The ring has four slots.
    count    = std::clamp( slots, 0, 4 );
    scale    = echoScale;
    interval = echoInterval;
}

bool EchoPass::Compile( const PassCompiler& compiler )
{
    return count <= 0 || compiler.Fixed( copyProgram, pipeline_glsl::echo_copy );
}

void EchoPass::Release()
{
    copyProgram.Release();
    for( ffglex::RenderTarget& slot : ring )
        slot.Release();
    size        = {};
    writeIndex  = 0;
    lastCapture = -1.0;
}

std::vector< uint32_t > EchoPass::ObjectNames() const
{
    std::vector< uint32_t > names{ copyProgram.ProgramId() };
    AppendTargetNames( names, ring );
    return names;
}

void EchoPass::Capture( const FrameInputs& in, float captureInterval, const ffglex::ScreenQuad& quad )
{
    if( count <= 0 || !copyProgram.IsReady() )
        return;

    bool fullCapture        = false;
    const TargetSize wanted = EchoTargetSize( in.W, in.H, scale );
    if( wanted != size || !IsValid( ring[ 0 ] ) )
    {
        for( ffglex::RenderTarget& slot : ring )
            slot.Release();
        bool made = true;
        for( int i = 0; i < count && made; ++i )
            made = ring[ i ].Create( wanted.width, wanted.height, GL_RGBA8 );
        // After a failed Create the size stays 0 x 0, so the width test below returns, BindForMain
        // binds nothing and a later call with a nonzero wanted size allocates again.
        size        = made ? wanted : TargetSize{};
        fullCapture = true;
    }

    const double elapsed = in.now - lastCapture;
    // A negative lastCapture means nothing is captured yet; a negative elapsed means the host time
    // jumped back. Refilling keeps pictures from before the jump or gap out of the echoes.
    if( lastCapture < 0.0 || elapsed < 0.0 || elapsed > 1.5 )
        fullCapture = true;
    if( size.width <= 0 || !( fullCapture || elapsed >= captureInterval ) )
        return;

    if( fullCapture )
    {
        for( int slot = 0; slot < count; ++slot )
            CaptureSlot( slot, in, quad );
        writeIndex = 0;
    }
    else
    {
        CaptureSlot( writeIndex, in, quad );
        writeIndex = ( writeIndex + 1 ) % count;
    }
    lastCapture = in.now;
    RestoreViewport( in );
}

void EchoPass::CaptureSlot( int slot, const FrameInputs& in, const ffglex::ScreenQuad& quad )
{
    TargetScope target( ring[ slot ].FramebufferId(), size.width, size.height );
    ffglex::ScopedProgramBinding use( copyProgram.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, in.inputTexture );
    copyProgram.SetInt( "inputTexture", 0 );
    copyProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
    quad.Draw();
    captureTimes[ slot ] = in.now;
}

void EchoPass::BindForMain( ffglex::ShaderProgram& program, double now ) const
{
    if( count <= 0 || size.width <= 0 )
        return;
    float ages[ 4 ];
    for( int i = 0; i < 4; ++i )
    {
        // Newest first; with fewer slots the oldest one repeats.
        const int back = writeIndex - 1 - std::min( i, count - 1 );
        // Remainders keep their sign in C++, hence the added count: with count 4 and writeIndex 1,
        // i = 0 gives back 0 and slot 0, i = 1 gives back -1 and slot 3.
        const int slot = ( count + back % count ) % count;
        BindUnit( kEchoUnit0 + i, TextureOf( ring[ slot ] ) );
        program.SetInt( EchoSampler( i ), kEchoUnit0 + i );
        const double age = now - captureTimes[ slot ];
        ages[ i ]        = age > 0.0 ? static_cast< float >( age ) : 0.0f;
    }
    program.SetVec4( "echoAge", ages[ 0 ], ages[ 1 ], ages[ 2 ], ages[ 3 ] );
    program.SetInt( "echoCount", count );
}

}  // namespace ffglqs
