// The echo ring: up to four past input frames, captured at a fixed interval
// ("Delay" when the effect declares it) and handed to the main pass newest
// first.

#include <GL/glew.h>

#include <algorithm>

#include "framework/FXBase.h"
#include "pipeline/PassDraw.h"

namespace ffglqs
{

// Runs on every call but records only when a capture is due: one slot in turn normally, or all
// slots at once when the ring holds nothing usable.
void FXBase::RunEchoCapture( const FrameInputs& in )
{
    const int count = historyCount;
    if( count <= 0 || !echoCopyProgram.IsReady() )
        return;

    bool fullCapture = false;
    TargetSize size  = EchoTargetSize( in.W, in.H, historyScale );
    if( size != echoSize || !IsValid( echoRing[ 0 ] ) )
    {
        for( RenderTarget& slot : echoRing )
            slot.Release();
        bool made = true;
        for( int i = 0; i < count && made; ++i )
            made = echoRing[ i ].Create( size.width, size.height, GL_RGBA8 );
        // After a failed creation the empty size stops the capture below and makes the next call
        // try again.
        echoSize    = made ? size : TargetSize{};
        fullCapture = true;
    }

    const double now     = in.now;
    const double elapsed = now - echoLastCapture;
    // A negative last time means nothing was captured yet; a clock that ran backwards or a gap
    // above 1.5 seconds makes the old frames useless as echoes.
    if( echoLastCapture < 0.0 || elapsed < 0.0 || elapsed > 1.5 )
        fullCapture = true;

    float interval = historyInterval;
    if( HasParam( "Delay" ) )
        interval = std::max( 0.02f, ParamValueOr( "Delay", historyInterval ) );

    if( echoSize.width <= 0 || !( fullCapture || elapsed >= interval ) )
        return;

    auto capture = [ & ]( int slot ) {
        TargetScope target( echoRing[ slot ].FramebufferId(), echoSize.width, echoSize.height );
        ffglex::ScopedProgramBinding use( echoCopyProgram.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, in.inputTexture );
        echoCopyProgram.SetInt( "inputTexture", 0 );
        echoCopyProgram.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
        quad.Draw();
        echoCaptureTimes[ slot ] = now;
    };
    if( fullCapture )
    {
        // Every slot gets the current frame, so no echo reads an empty or outdated one.
        for( int slot = 0; slot < count; ++slot )
            capture( slot );
        echoWriteIndex = 0;
    }
    else
    {
        capture( echoWriteIndex );
        // The index now names the oldest slot, the next to be overwritten; the newest is the one
        // before it, wrapping round.
        echoWriteIndex = ( echoWriteIndex + 1 ) % count;
    }
    // Time past the interval is not carried over: at 60 frames a second an interval of 0.04
    // captures every third frame, 0.05 seconds apart.
    echoLastCapture = now;
    RestoreViewport( in );
}

}  // namespace ffglqs
