/*
 * Gives the pass tests one lazily created GL context, render targets they can fill and read as
 * floats, and a program that draws a quad over a whole target. A test first gets the context
 * through the fixture, then creates targets and compiles a pass. Image data goes from upload to
 * texture, through the draw into another target's framebuffer, and back by a pixel read. All GL
 * objects belong to that shared context, and each draw puts its bindings back to zero so that
 * passes can be chained.
 */
#include "PassHarness.h"

#include "platform/GLLoader.h"
#include "tools/headless/HeadlessHost.h"

#include <memory>

namespace passtest
{
namespace
{

const char* const kPassVertex = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() { gl_Position = vPosition; uv = vUV; }
)";

// One debug context for the whole program, created on first use.
headless::GLContext* SharedContext( std::string* failure )
{
    // Creation runs once, so the reason is kept too: after a failure every later caller still gets
    // the same text.
    static std::string reason;
    static const std::unique_ptr< headless::GLContext > context = []
    {
        auto made = headless::GLContext::Create( &reason );
        if( made && !platform::LoadGLEntryPoints() )
        {
            // A context without entry points is dropped, so callers have only null to check for.
            reason = "cannot load the GL entry points";
            made.reset();
        }
        return made;
    }();
    // TakeGLErrors passes null here because it has no use for the reason.
    if( !context && failure )
        *failure = reason;
    return context.get();
}

}  // namespace

void PassFixture::SetUp()
{
    std::string error;
    if( !EnsureContext( &error ) )
        GTEST_SKIP() << error;
}

// Also runs after a skip; without a context the error text is empty, so a skipped test does not
// fail here.
void PassFixture::TearDown()
{
    EXPECT_EQ( TakeGLErrors(), "" );
}

bool EnsureContext( std::string* error )
{
    return SharedContext( error ) != nullptr;
}

std::string TakeGLErrors()
{
    headless::GLContext* context = SharedContext( nullptr );
    std::string texts;
    if( context )
        for( const auto& message : context->TakeErrors() )
            texts += message.text + "\n";
    return texts;
}

// A name of zero means Create never ran, as in a skipped test, and then no GL function is called.
Target::~Target()
{
    if( framebuffer )
        glDeleteFramebuffers( 1, &framebuffer );
    if( texture )
        glDeleteTextures( 1, &texture );
}

bool Target::Create( int width, int height, GLenum internalFormat )
{
    w = width;
    h = height;
    glGenTextures( 1, &texture );
    glBindTexture( GL_TEXTURE_2D, texture );
    // Unsigned-integer targets are read with texelFetch: no filtering.
    const bool integer = internalFormat == GL_RGBA32UI;
    // GL rejects an integer internal format paired with a non-integer format, even with no data.
    // The null pointer leaves the texels undefined until an upload or a draw.
    glTexImage2D( GL_TEXTURE_2D, 0, internalFormat, w, h, 0, integer ? GL_RGBA_INTEGER : GL_RGBA,
                  integer                      ? GL_UNSIGNED_INT
                  : internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE
                                               : GL_FLOAT,
                  nullptr );
    // The default minifying filter expects mipmaps, and with only level 0 the texture would be
    // incomplete.
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, integer ? GL_NEAREST : GL_LINEAR );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, integer ? GL_NEAREST : GL_LINEAR );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE );
    glBindTexture( GL_TEXTURE_2D, 0 );
    glGenFramebuffers( 1, &framebuffer );
    glBindFramebuffer( GL_FRAMEBUFFER, framebuffer );
    glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0 );
    bool ok = glCheckFramebufferStatus( GL_FRAMEBUFFER ) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer( GL_FRAMEBUFFER, 0 );
    return ok;
}

// The image may be smaller than the target, filling it from texel (0, 0), but not larger. Float
// data does not suit the integer format.
void Target::Upload( const Image& image )
{
    glBindTexture( GL_TEXTURE_2D, texture );
    glTexSubImage2D( GL_TEXTURE_2D, 0, 0, 0, image.w, image.h, GL_RGBA, GL_FLOAT, image.texels.data() );
    glBindTexture( GL_TEXTURE_2D, 0 );
}

Image Target::Read() const
{
    Image image( w, h );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, framebuffer );
    glReadPixels( 0, 0, w, h, GL_RGBA, GL_FLOAT, image.texels.data() );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
    return image;
}

Pass::~Pass()
{
    if( program )
        glDeleteProgram( program );
    if( vertexBuffer )
        glDeleteBuffers( 1, &vertexBuffer );
    if( vertexArray )
        glDeleteVertexArrays( 1, &vertexArray );
}

// Returns 0 on failure and appends to the log, so the messages of both stages can end up in one
// string.
static GLuint CompileStage( GLenum type, const char* source, std::string* log )
{
    GLuint shader = glCreateShader( type );
    glShaderSource( shader, 1, &source, nullptr );
    glCompileShader( shader );
    GLint ok = 0;
    glGetShaderiv( shader, GL_COMPILE_STATUS, &ok );
    if( !ok )
    {
        char text[ 4096 ] = {};
        glGetShaderInfoLog( shader, sizeof text, nullptr, text );
        *log += text;
        glDeleteShader( shader );
        return 0;
    }
    return shader;
}

bool Pass::Compile( const char* fragmentSource, std::string* log )
{
    return Compile( kPassVertex, fragmentSource, log );
}

bool Pass::Compile( const char* vertexSource, const char* fragmentSource, std::string* log )
{
    GLuint vs = CompileStage( GL_VERTEX_SHADER, vertexSource, log );
    GLuint fs = CompileStage( GL_FRAGMENT_SHADER, fragmentSource, log );
    if( !vs || !fs )
        return false;
    program = glCreateProgram();
    glAttachShader( program, vs );
    glAttachShader( program, fs );
    glLinkProgram( program );
    // The shaders stay attached to the program, so GL only frees them once the program is deleted.
    glDeleteShader( vs );
    glDeleteShader( fs );
    GLint ok = 0;
    glGetProgramiv( program, GL_LINK_STATUS, &ok );
    if( !ok )
    {
        char text[ 4096 ] = {};
        glGetProgramInfoLog( program, sizeof text, nullptr, text );
        *log += text;
        return false;
    }

    // Same quad layout as the pipeline: u, v, x, y, z per vertex.
    const float quad[] = { 0, 1, -1, 1,  0, 1, 1, 1, 1, 0, 0, 0, -1, -1, 0,
                           0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, 0, 1,  -1, 0 };
    glGenVertexArrays( 1, &vertexArray );
    glGenBuffers( 1, &vertexBuffer );
    glBindVertexArray( vertexArray );
    glBindBuffer( GL_ARRAY_BUFFER, vertexBuffer );
    glBufferData( GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW );
    glEnableVertexAttribArray( 0 );
    // Five floats make a stride of 20 bytes, and the position starts after u and v at byte 8. The
    // shader's fourth component defaults to 1.
    glVertexAttribPointer( 0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast< void* >( 8 ) );
    glEnableVertexAttribArray( 1 );
    glVertexAttribPointer( 1, 2, GL_FLOAT, GL_FALSE, 20, nullptr );
    glBindBuffer( GL_ARRAY_BUFFER, 0 );
    glBindVertexArray( 0 );
    return true;
}

// The target must not also be among the units, since sampling the texture being drawn is
// undefined; ping-pong pairs avoid this.
void Pass::Draw( Target& target, const std::vector< const Target* >& units,
                 const std::function< void( Pass& ) >& setUniforms, int instances )
{
    glBindFramebuffer( GL_FRAMEBUFFER, target.Framebuffer() );
    glViewport( 0, 0, target.Width(), target.Height() );
    glUseProgram( program );
    for( size_t i = 0; i < units.size(); ++i )
    {
        glActiveTexture( GL_TEXTURE0 + GLenum( i ) );
        glBindTexture( GL_TEXTURE_2D, units[ i ] ? units[ i ]->Texture() : 0 );
    }
    // Called while the program is in use, because the setters write to the current program.
    setUniforms( *this );
    glBindVertexArray( vertexArray );
    glDrawArraysInstanced( GL_TRIANGLES, 0, 6, instances );
    glBindVertexArray( 0 );
    for( size_t i = 0; i < units.size(); ++i )
    {
        glActiveTexture( GL_TEXTURE0 + GLenum( i ) );
        glBindTexture( GL_TEXTURE_2D, 0 );
    }
    // Create and Upload bind on whichever unit is active, so unit 0 is restored.
    glActiveTexture( GL_TEXTURE0 );
    glUseProgram( 0 );
    glBindFramebuffer( GL_FRAMEBUFFER, 0 );
}

// A name the linked program does not use has location -1, which GL ignores silently, so a misspelt
// uniform raises no error.
void Pass::Set( const char* name, float v )
{
    glUniform1f( glGetUniformLocation( program, name ), v );
}

void Pass::Set( const char* name, float x, float y )
{
    glUniform2f( glGetUniformLocation( program, name ), x, y );
}

void Pass::SetSampler( const char* name, int unit )
{
    glUniform1i( glGetUniformLocation( program, name ), unit );
}

}  // namespace passtest
