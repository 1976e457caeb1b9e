/*
 * Wraps the GL state a pass touches while drawing: texture units, blending, framebuffer, viewport
 * and the targets themselves. Several helpers ask FrameBindings::Open() first: inside an open
 * frame they leave unbinding to it or take the viewport from it, and outside one they call GL
 * directly. DrawSmoothingStep puts the pieces together, reading one entry of a PingPong, drawing
 * the other and then swapping them.
 */
#include "pipeline/pass_draw.h"

#include "pipeline/PipelineGlsl.h"

namespace ffglqs
{

const char* PassVertexShader()
{
    return pipeline_glsl::pass_vertex;
}

void BindUnit( int unit, uint32_t texture )
{
    // Returns before touching GL, so the active unit stays as it was; a caller that needs a given
    // unit active calls ActivateUnit afterwards, as MainPass::UnbindUnits does.
    if( texture == 0 && ffglex::FrameBindings::Open() != nullptr )
        return;
    ffglex::BindTextureOnUnit( static_cast< uint32_t >( unit ), texture );
}

void ActivateUnit( int unit )
{
    if( ffglex::FrameBindings* frame = ffglex::FrameBindings::Open() )
        frame->ActiveUnit( static_cast< uint32_t >( unit ) );
    else
        glActiveTexture( GL_TEXTURE0 + unit );
}

PassTextures::~PassTextures()
{
    Unbind();
}

// The unit stays active until the next bind or the end of the scope: nothing
// in a pass between its binds and its draw touches textures.
void PassTextures::Bind( int unit, uint32_t texture )
{
    ffglex::BindTextureOnUnit( static_cast< uint32_t >( unit ), texture );
    if( count < static_cast< int >( units.size() ) )
        units[ count++ ] = unit;
}

void PassTextures::Unbind()
{
    // With the count at zero the loop below is skipped, and a later call, such as the
    // destructor's, finds nothing left to do.
    if( ffglex::FrameBindings::Open() != nullptr )
        count = 0;
    for( int i = 0; i < count; ++i )
    {
        glActiveTexture( GL_TEXTURE0 + units[ i ] );
        glBindTexture( GL_TEXTURE_2D, 0 );
    }
    if( count > 0 )
        glActiveTexture( GL_TEXTURE0 );
    count = 0;
}

// The host's setting is read before blending is turned off, since GL could not report it
// afterwards.
FrameBlending::FrameBlending() : hostBlends( glIsEnabled( GL_BLEND ) == GL_TRUE )
{
    if( hostBlends )
        glDisable( GL_BLEND );
}

FrameBlending::~FrameBlending()
{
    if( hostBlends )
        glEnable( GL_BLEND );
}

HostDrawBlending::HostDrawBlending( bool hostBlends ) : on( hostBlends )
{
    if( on )
        glEnable( GL_BLEND );
}

HostDrawBlending::~HostDrawBlending()
{
    if( on )
        glDisable( GL_BLEND );
}

TargetScope::TargetScope( uint32_t framebuffer, int width, int height ) : binding( framebuffer )
{
    // Unlike the framebuffer, the viewport is not put back when the scope ends.
    ffglex::SetViewport( 0, 0, width, height );
}

void ClearFramebuffer( uint32_t framebuffer, int width, int height )
{
    ffglex::FrameBindings* frame = ffglex::FrameBindings::Open();
    std::array< GLint, 4 > previous{};
    if( frame != nullptr )
        previous = frame->Viewport();
    else
        glGetIntegerv( GL_VIEWPORT, previous.data() );
    {
        ffglex::ScopedFramebufferBinding binding( framebuffer );
        ffglex::SetViewport( 0, 0, width, height );
        glClearColor( 0.0f, 0.0f, 0.0f, 0.0f );
        glClear( GL_COLOR_BUFFER_BIT );
    }
    ffglex::SetViewport( previous[ 0 ], previous[ 1 ], previous[ 2 ], previous[ 3 ] );
}

void ClearTarget( const ffglex::RenderTarget& target )
{
    // Framebuffer 0 is the default one in GL, so clearing an invalid target would wipe that
    // instead.
    if( !IsValid( target ) )
        return;
    TextureRecord info = target.TextureInfo();
    ClearFramebuffer( target.FramebufferId(), static_cast< int >( info.width ), static_cast< int >( info.height ) );
}

bool IsValid( const ffglex::RenderTarget& target )
{
    return target.FramebufferId() != 0;
}

void AppendTargetNames( std::vector< uint32_t >& names, const ffglex::RenderTarget& target )
{
    names.push_back( target.FramebufferId() );
    names.push_back( target.ColourTexture() );
}

uint32_t TextureOf( const ffglex::RenderTarget& target )
{
    return target.TextureInfo().handle;
}

GLenum FloatFormat( int channels, bool wide )
{
    if( channels == 1 )
        return wide ? GL_R32F : GL_R16F;
    if( channels == 2 )
        return wide ? GL_RG32F : GL_RG16F;
    return wide ? GL_RGBA32F : GL_RGBA16F;
}

bool Recreate( ffglex::RenderTarget& target, int width, int height, GLenum internalFormat )
{
    target.Release();
    return target.Create( static_cast< uint32_t >( width ), static_cast< uint32_t >( height ),
                          static_cast< GLint >( internalFormat ) );
}

uint32_t FramebufferWritingBoth( uint32_t first, uint32_t second )
{
    uint32_t framebuffer = 0;
    glGenFramebuffers( 1, &framebuffer );
    ffglex::ScopedFramebufferBinding binding( framebuffer );
    glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first, 0 );
    glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second, 0 );
    const GLenum buffers[ 2 ] = { GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1 };
    // Draw buffers are stored in the framebuffer object, so setting them once here serves every
    // later draw into it.
    glDrawBuffers( 2, buffers );
    if( glCheckFramebufferStatus( GL_FRAMEBUFFER ) != GL_FRAMEBUFFER_COMPLETE )
    {
        // Deleting the bound framebuffer reverts the binding to 0; the scope then restores the
        // earlier one.
        glDeleteFramebuffers( 1, &framebuffer );
        return 0;
    }
    return framebuffer;
}

void DrawSmoothingStep( PingPong& pair, TargetSize size, ffglex::ShaderProgram& program, uint32_t input,
                        const ffglex::ScreenQuad& quad, const std::function< void() >& setUniforms,
                        uint32_t framebuffer )
{
    {
        // With index 0 this step reads targets[ 0 ] and draws into targets[ 1 ], because sampling
        // the texture being drawn is undefined in GL. A framebuffer passed in must write that same
        // entry, or the swap below makes a stale one current.
        TargetScope target( framebuffer != 0 ? framebuffer : pair.Previous().FramebufferId(), size.width, size.height );
        ffglex::ScopedProgramBinding use( program.ProgramId() );
        PassTextures textures;
        textures.Bind( 0, input );
        textures.Bind( 1, TextureOf( pair.Current() ) );
        program.SetInt( "inputTexture", 0 );
        program.SetInt( "prevTex", 1 );
        setUniforms();
        // Starting from a warm of 2, two steps send 0 and the third sends 1. It is set after
        // setUniforms, so this value wins.
        program.SetFloat( "warm", pair.warm < 1 ? 1.0f : 0.0f );
        quad.Draw();
    }
    pair.index ^= 1;
    if( pair.warm > 0 )
        --pair.warm;
}

}  // namespace ffglqs
