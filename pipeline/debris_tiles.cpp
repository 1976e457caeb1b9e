// Targets of the debris tile lists; see debris_tiles.h.

#include "pipeline/debris_tiles.h"

#include <GL/glew.h>

#include <array>

#include "runtime/BindingScopes.h"

namespace ffglqs
{

namespace
{

// A texture read with texelFetch only, so no filtering.
uint32_t MakeFetchTexture( int width, int height, GLenum internalFormat, GLenum format, GLenum type,
                           const void* texels )
{
    GLuint name = 0;
    glGenTextures( 1, &name );
    if( name == 0 )
        return 0;
    // The active unit's previous 2D binding is not put back, as for every
    // render target.
    glBindTexture( GL_TEXTURE_2D, name );
    // With null texels this only reserves storage; the contents are undefined until a pass draws
    // into the texture.
    glTexImage2D( GL_TEXTURE_2D, 0, static_cast< GLint >( internalFormat ), width, height, 0, format, type, texels );
    // Needed even for texelFetch: GL's default minifying filter expects mipmaps, and an integer
    // texture with linear filtering is incomplete.
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE );
    glTexParameteri( GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE );
    glBindTexture( GL_TEXTURE_2D, 0 );
    // The binds above went straight to GL, so the bindings ffglex remembers may no longer hold.
    ffglex::ForgetBindings();
    return name;
}

// A list of pieces per texel (unsigned integers).
uint32_t MakeListTexture( int width, int height, const GLuint* texels )
{
    return MakeFetchTexture( width, height, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texels );
}

// A framebuffer drawing into the texture; 0 when it is not complete.
uint32_t MakeFramebufferFor( uint32_t texture )
{
    GLuint name = 0;
    glGenFramebuffers( 1, &name );
    if( name == 0 )
        return 0;
    ffglex::ScopedFramebufferBinding binding( name );
    glFramebufferTexture2D( GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0 );
    if( glCheckFramebufferStatus( GL_FRAMEBUFFER ) != GL_FRAMEBUFFER_COMPLETE )
    {
        glDeleteFramebuffers( 1, &name );
        return 0;
    }
    return name;
}

// Zeroes the caller's name, so a second release does nothing and the creating methods see the
// object as missing.
void DeleteFramebuffer( uint32_t& name )
{
    if( name != 0 )
        glDeleteFramebuffers( 1, &name );
    name = 0;
}

void DeleteTexture( uint32_t& name )
{
    if( name != 0 )
    {
        glDeleteTextures( 1, &name );
        ffglex::ForgetBindings();
    }
    name = 0;
}

}  // namespace

// Makes only what is still missing, so a call after a partial failure fills the gaps and a
// repeated call costs nothing. A different pieceCount has no effect until Release.
bool DebrisTiles::CreateFixed( int pieceCount )
{
    if( everyPiece == 0 )
    {
        std::array< GLuint, 4 > all{};
        // Piece 37 is bit 5 of word 1; 96 pieces fill words 0 to 2 and leave word 3 zero. The
        // bound of 128 is what four 32-bit words can hold.
        for( int i = 0; i < pieceCount && i < 128; ++i )
            all[ static_cast< size_t >( i / 32 ) ] |= 1u << ( i % 32 );
        everyPiece = MakeListTexture( 1, 1, all.data() );
    }
    if( vertexArray == 0 )
        glGenVertexArrays( 1, &vertexArray );
    if( viewTexture == 0 )
    {
        pieces      = pieceCount;
        viewTexture = MakeFetchTexture( pieces, 1, GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr );
    }
    if( viewFramebuffer == 0 && viewTexture != 0 )
        viewFramebuffer = MakeFramebufferFor( viewTexture );
    return everyPiece != 0 && vertexArray != 0 && viewTexture != 0 && viewFramebuffer != 0;
}

// Needs the vertex array from CreateFixed. It holds no attributes, so the vertex stage has only
// the vertex and instance numbers to tell the corners and blocks apart.
void DebrisTiles::DrawQuads( int count ) const
{
    ffglex::BindVertexArray( vertexArray );
    glDrawArraysInstanced( GL_TRIANGLES, 0, 6, count );
    ffglex::BindVertexArray( 0 );
}

bool DebrisTiles::EnsureFor( int width, int height )
{
    // Rounds up so that a partial tile at the edge gets a list too: 1920 x 1080 makes 120 x 68
    // tiles, and from those 30 x 17 blocks.
    const int wantColumns = ( width + kTileSize - 1 ) / kTileSize;
    const int wantRows    = ( height + kTileSize - 1 ) / kTileSize;
    // A framebuffer here means all four objects exist, because a failed attempt releases them
    // together. Tiles are compared, not pixels, so going from 1080 to 1088 rows keeps the targets.
    if( framebuffer != 0 && wantColumns == columns && wantRows == rows )
        return true;
    ReleaseTileTarget();
    GLint limit = 0;
    glGetIntegerv( GL_MAX_TEXTURE_SIZE, &limit );
    if( wantColumns <= 0 || wantRows <= 0 || wantColumns > limit || wantRows > limit )
        return false;

    // Each step runs only if the one before it worked, and all names start at 0 after the release
    // above, so a nonzero blockFramebuffer proves the whole chain.
    texture = MakeListTexture( wantColumns, wantRows, nullptr );
    if( texture != 0 )
        framebuffer = MakeFramebufferFor( texture );
    if( framebuffer != 0 )
        blockTexture = MakeListTexture( BlocksAcross( wantColumns ), BlocksAcross( wantRows ), nullptr );
    if( blockTexture != 0 )
        blockFramebuffer = MakeFramebufferFor( blockTexture );
    if( blockFramebuffer == 0 )
    {
        ReleaseTileTarget();
        return false;
    }
    // Stored only on success; after a failure both stay 0, and so do the block counts derived from
    // them.
    columns = wantColumns;
    rows    = wantRows;
    return true;
}

void DebrisTiles::Release()
{
    ReleaseTileTarget();
    DeleteFramebuffer( viewFramebuffer );
    DeleteTexture( viewTexture );
    pieces = 0;
    DeleteTexture( everyPiece );
    if( vertexArray != 0 )
    {
        glDeleteVertexArrays( 1, &vertexArray );
        ffglex::ForgetBindings();
    }
    vertexArray = 0;
}

void DebrisTiles::ReleaseTileTarget()
{
    // Framebuffers go before the textures attached to them, so no attachment keeps a deleted
    // texture's storage alive.
    DeleteFramebuffer( blockFramebuffer );
    DeleteTexture( blockTexture );
    DeleteFramebuffer( framebuffer );
    DeleteTexture( texture );
    columns = rows = 0;
}

}  // namespace ffglqs
