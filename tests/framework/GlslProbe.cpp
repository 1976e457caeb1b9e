/*
 * Feeds named inputs to a GLSL program and returns its output as floats. Build must succeed first;
 * without a program, Render answers an all-zero image. Floats and ints wait in maps until Render
 * hands them to the program, while textures are uploaded as soon as they are set. Render undoes
 * its texture, program and framebuffer bindings afterwards, so one probe can draw repeatedly with
 * changed inputs. ExpressionShader produces the fragment text that Build takes.
 */
#include "GlslProbe.h"

#include <GL/glew.h>

#include "FragmentFixture.h"
#include "framework/ShaderAssembly.h"

namespace fxtest
{

// Texels lie row by row, four floats each: in a picture two wide, texel (1, 0) starts at float 4
// and (0, 1) at float 8. Coordinates must be inside the picture.
Rgba FloatImage::At( int x, int y ) const
{
    const float* t = &texels[ size_t( ( y * width + x ) * 4 ) ];
    return Rgba{ t[ 0 ], t[ 1 ], t[ 2 ], t[ 3 ] };
}

void FloatImage::Set( int x, int y, Rgba c )
{
    float* t = &texels[ size_t( ( y * width + x ) * 4 ) ];
    t[ 0 ]   = c.r;
    t[ 1 ]   = c.g;
    t[ 2 ]   = c.b;
    t[ 3 ]   = c.a;
}

FloatImage FloatImage::Filled( int w, int h, Rgba c )
{
    FloatImage image{ w, h, std::vector< float >( size_t( w * h * 4 ) ) };
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
            image.Set( x, y, c );
    return image;
}

GlslProbe::GlslProbe()
{
    // Two triangles over the screen: position xy, texture coordinate uv.
    const float quad[] = { -1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1 };
    glGenVertexArrays( 1, &vertexArray );
    glBindVertexArray( vertexArray );
    glGenBuffers( 1, &vertexBuffer );
    glBindBuffer( GL_ARRAY_BUFFER, vertexBuffer );
    glBufferData( GL_ARRAY_BUFFER, sizeof( quad ), quad, GL_STATIC_DRAW );
    glEnableVertexAttribArray( 0 );
    // A vertex is four floats, so the stride is 16 bytes and the texture coordinate starts at byte
    // 8. The vertex shader must take position at location 0 and texture coordinate at location 1.
    glVertexAttribPointer( 0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof( float ), nullptr );
    glEnableVertexAttribArray( 1 );
    glVertexAttribPointer( 1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof( float ),
                           reinterpret_cast< void* >( 2 * sizeof( float ) ) );
    glBindVertexArray( 0 );
    // The vertex array already recorded this buffer for both attributes, so unbinding it here does
    // not detach it.
    glBindBuffer( GL_ARRAY_BUFFER, 0 );
}

GlslProbe::~GlslProbe()
{
    for( auto& [ name, texture ] : textures )
        glDeleteTextures( 1, &texture );
    if( program )
        glDeleteProgram( program );
    glDeleteBuffers( 1, &vertexBuffer );
    glDeleteVertexArrays( 1, &vertexArray );
}

namespace
{

// Answers 0 on failure, after appending up to 4095 characters of the GL message to the log when
// one was passed.
uint32_t CompileStage( GLenum stage, const std::string& text, std::string* log )
{
    uint32_t shader  = glCreateShader( stage );
    const char* data = text.c_str();
    glShaderSource( shader, 1, &data, nullptr );
    glCompileShader( shader );
    GLint ok = 0;
    glGetShaderiv( shader, GL_COMPILE_STATUS, &ok );
    if( !ok )
    {
        char buffer[ 4096 ] = {};
        glGetShaderInfoLog( shader, sizeof( buffer ), nullptr, buffer );
        if( log )
            *log += buffer;
        glDeleteShader( shader );
        return 0;
    }
    return shader;
}

}  // namespace

bool GlslProbe::Build( const std::string& vertex, const std::string& fragment, std::string* log )
{
    uint32_t vs = CompileStage( GL_VERTEX_SHADER, vertex, log );
    uint32_t fs = CompileStage( GL_FRAGMENT_SHADER, fragment, log );
    // Both stages are compiled before this check, so the log holds the messages of both.
    if( !vs || !fs )
    {
        // glDeleteShader ignores 0, so this frees whichever stage did compile.
        glDeleteShader( vs );
        glDeleteShader( fs );
        return false;
    }
    program = glCreateProgram();
    glAttachShader( program, vs );
    glAttachShader( program, fs );
    glLinkProgram( program );
    // The shaders are only marked for deletion while attached and go away together with the
    // program.
    glDeleteShader( vs );
    glDeleteShader( fs );
    GLint ok = 0;
    glGetProgramiv( program, GL_LINK_STATUS, &ok );
    if( !ok )
    {
        char buffer[ 4096 ] = {};
        glGetProgramInfoLog( program, sizeof( buffer ), nullptr, buffer );
        if( log )
            *log += buffer;
        glDeleteProgram( program );
        // Keeps Render and the destructor from using the deleted program.
        program = 0;
    }
    return ok != 0;
}

void GlslProbe::SetTexture( const std::string& sampler, const FloatImage& image )
{
    // A new sampler name starts at 0 and gets a texture; setting the same name again reuses that
    // texture with new contents.
    uint32_t& texture = textures[ sampler ];
    if( !texture )
        glGenTextures( 1, &texture );
    glBindTexture( GL_TEXTURE_2D, texture );
    glTexImage2D( GL_TEXTURE_2D, 0, GL_RGBA32F, image.width, image.height, 0, GL_RGBA, GL_FLOAT, image.texels.data() );
    // There is one mip level, and the default minifying filter expects a full chain, without which
    // the texture would be incomplete.
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE );
    glBindTexture( GL_TEXTURE_2D, 0 );
}

FloatImage GlslProbe::Render( int w, int h )
{
    FloatImage out = FloatImage::Filled( w, h, Rgba{} );
    if( !program )
        return out;

    uint32_t target = 0, framebuffer = 0;
    glGenTextures( 1, &target );
    glBindTexture( GL_TEXTURE_2D, target );
    glTexImage2D( GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST );
    glGenFramebuffers( 1, &framebuffer );
    glBindFramebuffer( GL_FRAMEBUFFER, framebuffer );
    glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0 );

    glUseProgram( program );
    for( const auto& [ name, v ] : floats )
    {
        // A name the shader does not use gives location -1, which glUniform silently ignores, so
        // callers may set more than an expression reads.
        GLint location = glGetUniformLocation( program, name.c_str() );
        if( v.size() == 1 )
            glUniform1f( location, v[ 0 ] );
        else
            glUniform2f( location, v[ 0 ], v[ 1 ] );
    }
    for( const auto& [ name, v ] : ints )
        glUniform1i( glGetUniformLocation( program, name.c_str() ), v );
    int unit = 1;  // unit 0 stays free for samplers nothing was bound to
    for( const auto& [ name, texture ] : textures )
    {
        glActiveTexture( GL_TEXTURE0 + unit );
        glBindTexture( GL_TEXTURE_2D, texture );
        glUniform1i( glGetUniformLocation( program, name.c_str() ), unit );
        ++unit;
    }

    glViewport( 0, 0, w, h );
    // With blending off, the pixel holds exactly what the shader wrote, alpha included.
    glDisable( GL_BLEND );
    glBindVertexArray( vertexArray );
    glDrawArrays( GL_TRIANGLE_STRIP, 0, 4 );
    glBindVertexArray( 0 );
    glReadPixels( 0, 0, w, h, GL_RGBA, GL_FLOAT, out.texels.data() );

    for( int u = unit - 1; u >= 1; --u )
    {
        glActiveTexture( GL_TEXTURE0 + u );
        glBindTexture( GL_TEXTURE_2D, 0 );
    }
    glActiveTexture( GL_TEXTURE0 );
    glUseProgram( 0 );
    glBindFramebuffer( GL_FRAMEBUFFER, 0 );
    glDeleteFramebuffers( 1, &framebuffer );
    glDeleteTextures( 1, &target );
    return out;
}

std::string ExpressionShader( const std::string& helpers, const std::string& expression )
{
    // The helpers come first because GLSL requires a function to be declared before it is called.
    std::string effect = helpers + "\nvoid main() { fragColor = " + expression + "; }\n";
    std::string body   = ffglqs::AssembleMainVariant( effect, false, false, false );
    return CompleteFragmentSource( body, CurrentStoneParamNames() );
}

}  // namespace fxtest
