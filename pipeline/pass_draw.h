#pragma once
// Small pieces every pass uses to draw: texture units bound for one draw and
// unbound afterwards, a scoped draw into a target, and clears.

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pipeline/frame_inputs.h"
#include "runtime/BindingScopes.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs
{

// The vertex stage of every pass program.
const char* PassVertexShader();

// Binds the texture on the unit and leaves that unit active. Within a frame,
// texture 0 only marks the unit as no longer read: the frame's end unbinds
// it, and a pass that reads it binds its own texture first.
void BindUnit( int unit, uint32_t texture );
// Makes the unit active.
void ActivateUnit( int unit );

// Textures bound on numbered units for one draw. At the end of its scope every
// unit it bound gets texture 0 again, in the order bound, and unit 0 is left
// active (within the scope the last unit bound is). Within a frame they stay
// bound for the next pass to bind over; the frame's end unbinds them.
class PassTextures
{
public:
    PassTextures() = default;
    ~PassTextures();
    PassTextures( const PassTextures& )            = delete;
    PassTextures& operator=( const PassTextures& ) = delete;

    void Bind( int unit, uint32_t texture );
    void Unbind();

private:
    std::array< int, 16 > units{};
    int count = 0;
};

// A host may leave blending on; it applies to what reaches the host's
// framebuffer only. FrameBlending turns it off for the frame's offscreen
// passes and back on when the frame returns; HostDrawBlending turns it on
// around a draw into the host's framebuffer.
class FrameBlending
{
public:
    FrameBlending();
    ~FrameBlending();
    FrameBlending( const FrameBlending& )            = delete;
    FrameBlending& operator=( const FrameBlending& ) = delete;

    bool HostBlends() const { return hostBlends; }

private:
    bool hostBlends = false;
};

class HostDrawBlending
{
public:
    explicit HostDrawBlending( bool hostBlends );
    ~HostDrawBlending();
    HostDrawBlending( const HostDrawBlending& )            = delete;
    HostDrawBlending& operator=( const HostDrawBlending& ) = delete;

private:
    bool on = false;
};

// Binds the target's framebuffer (restoring the previous draw and read
// framebuffers afterwards) and sets the viewport to the whole target.
class TargetScope
{
public:
    TargetScope( uint32_t framebuffer, int width, int height );

private:
    ffglex::ScopedFramebufferBinding binding;
};

// Clears a target to transparent black; the viewport is put back.
void ClearTarget( const ffglex::RenderTarget& target );
void ClearFramebuffer( uint32_t framebuffer, int width, int height );

bool IsValid( const ffglex::RenderTarget& target );
// Appends each target's framebuffer and texture names.
template < typename Targets >
void AppendTargetNames( std::vector< uint32_t >& names, const Targets& targets )
{
    for( const ffglex::RenderTarget& target : targets )
    {
        names.push_back( target.FramebufferId() );
        names.push_back( target.ColourTexture() );
    }
}
// Appends one target's framebuffer and texture names.
void AppendTargetNames( std::vector< uint32_t >& names, const ffglex::RenderTarget& target );
uint32_t TextureOf( const ffglex::RenderTarget& target );

// The float format holding a pass's first `channels` components (1: R, 2: RG,
// otherwise all four), in half floats or, when wide, in 32-bit floats. A
// narrower target is cheaper to fetch and filter for every pass reading it.
GLenum FloatFormat( int channels, bool wide );

// Releases the target and creates it anew; false when it could not be made.
bool Recreate( ffglex::RenderTarget& target, int width, int height, GLenum internalFormat );

// A framebuffer that draws outputs 0 and 1 into the two textures; 0 (and
// nothing left made) when the driver cannot draw into both.
uint32_t FramebufferWritingBoth( uint32_t first, uint32_t second );

// The two targets of a pass that reads its own last result: each step draws
// into the entry not read last, which then becomes the current one. `warm`
// counts the first steps after the targets are made, in which the pass's
// shader starts from its input alone.
struct PingPong
{
    std::array< ffglex::RenderTarget, 2 > targets;
    int index = 0;
    int warm  = 0;

    const ffglex::RenderTarget& Current() const { return targets[ index ]; }
    const ffglex::RenderTarget& Previous() const { return targets[ index ^ 1 ]; }
    bool Valid() const { return IsValid( targets[ 0 ] ) && IsValid( targets[ 1 ] ); }
};

// One step of a pass that smooths the frame's input over time: draws into
// the pair's entry not read last, at `size`, with the input on unit 0
// ("inputTexture"), the current entry on unit 1 ("prevTex"), "warm" 1 once
// the warm-up is over and the pass's own uniforms (setUniforms); then that
// entry becomes the current one and the warm-up counts down. A framebuffer
// other than 0 is drawn instead of the entry's own (one that writes the
// entry and more).
void DrawSmoothingStep( PingPong& pair, TargetSize size, ffglex::ShaderProgram& program, uint32_t input,
                        const ffglex::ScreenQuad& quad, const std::function< void() >& setUniforms,
                        uint32_t framebuffer = 0 );

}  // namespace ffglqs
