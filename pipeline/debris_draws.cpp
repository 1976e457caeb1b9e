// The draws of the debris pass; see debris_draws.h.

#include "pipeline/debris_draws.h"

#include <GL/glew.h>

#include <algorithm>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/debris_layout.h"
#include "pipeline/pass_draw.h"

namespace ffglqs
{

namespace
{

using ffglex::ScreenQuad;
using ffglex::ShaderProgram;

// Only values taken straight from the material go here. mCollide and mFloor depend on the frame's
// settings as well and are set by DrawDebrisSimulationStage.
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

// What the reach of a piece depends on, read by the piece views and the
// composite alike.
void SetReachFields( ShaderProgram& program, const DebrisCompositeFrame& frame )
{
    const DebrisMaterial& m = *frame.material;
    program.SetFloat( "lastDt", frame.dt );
    program.SetFloat( "aspect", frame.aspect );
    // The height of one output pixel as a fraction of the picture: 1080 rows give about 0.000926.
    // The max keeps a zero height from dividing by zero.
    program.SetFloat( "pixelSize", 1.0f / static_cast< float >( std::max( frame.height, 1 ) ) );
    program.SetFloat( "mStretch", m.mStretch );
    program.SetFloat( "mExpand", m.mExpand );
    program.SetFloat( "mQuant", m.mQuant );
    program.SetFloat( "mFlutA", m.mFlutA );
    program.SetFloat( "mFlutW", m.mFlutW );
    program.SetInt( "mShape", m.mShape );
}

// Takes four consecutive units from firstUnit: the piece views pass 0 and use 0 to 3, the
// composite passes 2 and uses 2 to 5.
void BindState( ShaderProgram& program, PassTextures& textures, const DebrisStageTextures& state, int firstUnit )
{
    const char* const names[ kDebrisStages ] = { "s0Tex", "s1Tex", "s2Tex", "s3Tex" };
    for( int stage = 0; stage < kDebrisStages; ++stage )
    {
        textures.Bind( firstUnit + stage, state[ static_cast< size_t >( stage ) ] );
        program.SetInt( names[ stage ], firstUnit + stage );
    }
}

// The pieces whose reach or shadow touches each square of `squareSize`
// pixels, one texel per square, from this frame's piece views.
void DrawSquareLists( ShaderProgram& tiles, const ScreenQuad& quad, const DebrisCompositeFrame& frame, uint32_t views,
                      uint32_t framebuffer, int columns, int rows, int squareSize )
{
    // The target is columns by rows, so one fragment is one square. The same program fills the
    // tile and the block lists; only the target and squareSize differ.
    TargetScope scope( framebuffer, columns, rows );
    ffglex::ScopedProgramBinding use( tiles.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, views );
    tiles.SetInt( "viewTex", 0 );
    tiles.SetFloat( "aspect", frame.aspect );
    tiles.SetVec2( "outputSize", static_cast< float >( frame.width ), static_cast< float >( frame.height ) );
    tiles.SetInt( "tileSize", squareSize );
    quad.Draw();
}

// Binds the lists and sets the uniforms the block quads' vertex stage reads;
// `listed` picks the blocks that list a piece, or those that list none.
void SetBlockQuads( ShaderProgram& program, PassTextures& textures, const DebrisCompositeFrame& frame,
                    const DebrisLists& lists, bool listed )
{
    // Units 6 and 7 are fixed. Callers keep their own textures at 0 to 5 and pass 8 for the
    // picture, so a texture added to either pass must not land here.
    textures.Bind( 6, lists.texture );
    textures.Bind( 7, lists.blockTexture );
    program.SetInt( "tileTex", 6 );
    program.SetInt( "blockTex", 7 );
    program.SetVec2( "outputSize", static_cast< float >( frame.width ), static_cast< float >( frame.height ) );
    program.SetInt( "tileSize", lists.tileSize );
    program.SetInt( "blockTiles", lists.blockTiles );
    // The bare pass sends false and the composite true, so that without the framebuffer copy each
    // block is painted by just one of the two.
    program.SetInt( "listedBlocks", listed ? 1 : 0 );
}

// The bare effect image where no piece shows, into whatever framebuffer and
// viewport are current. Where the image is the composite's size and the host
// does not blend, a framebuffer copy of the whole image gives the same pixels
// (the main pass ends in valid premultiplied colour, so the bare image's
// limits change nothing) at the cost of a memory copy; the composite's
// blocks then replace their part of it.
void DrawBareImage( ShaderProgram& bare, const DebrisTiles& tiles, const DebrisCompositeFrame& frame,
                    const DebrisLists& lists )
{
    // DrawComposite sets this only when the offscreen matches the output size and the host does
    // not blend; 0 selects the shader path.
    if( frame.effectCopyFramebuffer != 0 )
    {
        GLint keptRead = 0;
        // Only the read binding is changed, and it is put back after the copy; the draw binding
        // stays as it was and receives the pixels.
        glGetIntegerv( GL_READ_FRAMEBUFFER_BINDING, &keptRead );
        glBindFramebuffer( GL_READ_FRAMEBUFFER, frame.effectCopyFramebuffer );
        // The source starts at 0, 0 while the target is moved by the viewport origin: 1920 wide at
        // x = 100 fills columns 100 to 2019. Equal sizes mean no scaling, so GL_NEAREST copies
        // pixel for pixel.
        glBlitFramebuffer( 0, 0, frame.width, frame.height, frame.x, frame.y, frame.x + frame.width,
                           frame.y + frame.height, GL_COLOR_BUFFER_BIT, GL_NEAREST );
        glBindFramebuffer( GL_READ_FRAMEBUFFER, static_cast< GLuint >( keptRead ) );
        return;
    }
    ffglex::ScopedProgramBinding use( bare.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    bare.SetInt( "fxTex", 0 );
    SetPictureBack( bare, textures, frame.pictureBack, 8 );
    SetBlockQuads( bare, textures, frame, lists, false );
    tiles.DrawQuads( lists.blocks );
}

}  // namespace

std::string DebrisFragmentText( DebrisProgram program, int shape, bool pictureBack )
{
    // The drawing, tile and piece-view programs share the reach of a piece.
    const std::string reach = pipeline_glsl::debris_reach;
    switch( program )
    {
        case DebrisProgram::Simulation:
            return DebrisShaderText( pipeline_glsl::debris_sim );
        case DebrisProgram::Atlas:
            return DebrisShaderText( pipeline_glsl::debris_atlas );
        case DebrisProgram::Composite:
            // GLSL needs a function declared before its use, so the shared code goes ahead of the
            // body. Shape and pictureBack matter for this program alone; the other cases ignore
            // them.
            return DebrisShaderText( reach + pipeline_glsl::picture_back + pipeline_glsl::debris_draw, shape,
                                     pictureBack );
        case DebrisProgram::TileLists:
            return DebrisShaderText( reach + pipeline_glsl::debris_tiles );
        case DebrisProgram::Bare:
            // Does without the reach code and gets its version line here, ahead of everything else
            // as GLSL requires.
            return DebrisShaderText( std::string( "#version 410 core\n" ) + pipeline_glsl::picture_back +
                                     pipeline_glsl::debris_bare );
        case DebrisProgram::PieceViews:
            return DebrisShaderText( reach + pipeline_glsl::debris_views );
    }
    return {};
}

const char* DebrisVertexText( DebrisProgram program )
{
    // These two are drawn as block quads through DebrisTiles::DrawQuads; the others cover their
    // whole target with the screen quad and take the common vertex text.
    const bool blocks = program == DebrisProgram::Composite || program == DebrisProgram::Bare;
    return blocks ? pipeline_glsl::debris_blocks : PassVertexShader();
}

float DebrisAspect( int w, int h )
{
    // 1920 x 1080 gives about 1.7778, the same value that stands in when the height is below 1 and
    // cannot divide.
    return h < 1 ? 1.7778f : static_cast< float >( w ) / static_cast< float >( h );
}

void DrawDebrisSimulationStage( ShaderProgram& sim, const ScreenQuad& quad, const DebrisSimulationFrame& frame,
                                const DebrisStageTextures& now, uint32_t targetFramebuffer, int stage )
{
    // One row with one pixel per piece: each fragment computes one piece's new state for the given
    // stage.
    TargetScope target( targetFramebuffer, kDebrisPieces, 1 );
    ffglex::ScopedProgramBinding use( sim.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, now[ 0 ] );
    textures.Bind( 2, now[ 1 ] );
    textures.Bind( 3, now[ 2 ] );
    textures.Bind( 4, frame.physics );
    textures.Bind( 5, frame.field );
    textures.Bind( 6, frame.motion );
    // Stage 3 sits on unit 7, apart from stages 0 to 2 on units 1 to 3. BindState's consecutive
    // numbering does not fit here, and the sampler numbers below must follow these units.
    textures.Bind( 7, now[ 3 ] );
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
    // The frame's setting scales the material's own: 0.5 times 0.8 gives 0.4, and a 0 on either
    // side gives 0.
    sim.SetFloat( "mCollide", frame.collide * frame.material->mCollide );
    sim.SetFloat( "mFloor", frame.ground );
    quad.Draw();
}

void DrawDebrisAtlas( ShaderProgram& atlas, const ScreenQuad& quad, const DebrisSimulationFrame& frame,
                      uint32_t previousAtlas, const DebrisStageTextures& next, uint32_t targetFramebuffer )
{
    TargetScope target( targetFramebuffer, kDebrisAtlasWidth, kDebrisAtlasHeight );
    ffglex::ScopedProgramBinding use( atlas.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, previousAtlas );
    // The state just written, not the one before it; of its stages only 0 and 2 are read.
    textures.Bind( 2, next[ 0 ] );
    textures.Bind( 3, next[ 2 ] );
    atlas.SetInt( "fxTex", 0 );
    atlas.SetInt( "prevAtlas", 1 );
    atlas.SetInt( "s0Tex", 2 );
    atlas.SetInt( "s2Tex", 3 );
    atlas.SetFloat( "aspect", frame.aspect );
    quad.Draw();
}

DebrisLists DebrisLists::Tiles( const DebrisTiles& tiles )
{
    return { tiles.TileTexture(), tiles.BlockTexture(), DebrisTiles::kTileSize, DebrisTiles::kBlockTiles,
             tiles.Blocks() };
}

DebrisLists DebrisLists::Single( uint32_t list, const DebrisCompositeFrame& frame )
{
    // One square with the longer side of the output covers all of it: 1920 x 1080 gives one tile
    // of 1920. A block is that one tile, so the same texture serves as both lists.
    return { list, list, std::max( frame.width, frame.height ), 1, 1 };
}

void DrawDebrisTileLists( ShaderProgram& views, ShaderProgram& tiles, const ScreenQuad& quad,
                          const DebrisCompositeFrame& frame, const DebrisTiles& target )
{
    {
        // The views are written first, one texel per piece, and both list draws below sample them.
        // The braces end this scope before the view texture is read.
        TargetScope scope( target.ViewFramebufferId(), target.Pieces(), 1 );
        ffglex::ScopedProgramBinding use( views.ProgramId() );
        PassTextures textures;
        BindState( views, textures, frame.state, 0 );
        SetReachFields( views, frame );
        quad.Draw();
    }
    DrawSquareLists( tiles, quad, frame, target.ViewTexture(), target.FramebufferId(), target.Columns(), target.Rows(),
                     DebrisTiles::kTileSize );
    // A block spans kBlockTiles tiles a side, so tiles of 16 pixels in blocks of 4 would make
    // squares of 64.
    DrawSquareLists( tiles, quad, frame, target.ViewTexture(), target.BlockFramebufferId(), target.BlockColumns(),
                     target.BlockRows(), DebrisTiles::kTileSize * DebrisTiles::kBlockTiles );
}

void DrawDebrisComposite( ShaderProgram& draw, ShaderProgram& bare, const DebrisCompositeFrame& frame,
                          const DebrisTiles& tiles, const DebrisLists& lists )
{
    // The bare image goes first because its copy covers the whole output; drawn later, it would
    // wipe out the pieces.
    DrawBareImage( bare, tiles, frame, lists );
    ffglex::ScopedProgramBinding use( draw.ProgramId() );
    PassTextures textures;
    textures.Bind( 0, frame.effectImage );
    textures.Bind( 1, frame.atlas );
    BindState( draw, textures, frame.state, 2 );
    SetBlockQuads( draw, textures, frame, lists, true );
    draw.SetInt( "fxTex", 0 );
    draw.SetInt( "atlasTex", 1 );
    SetPictureBack( draw, textures, frame.pictureBack, 8 );
    draw.SetFloat( "ptime", frame.ptime );
    SetReachFields( draw, frame );
    const DebrisMaterial& m = *frame.material;
    draw.SetFloat( "mLife", m.mLife );
    draw.SetFloat( "mTwinkle", m.mTwinkle );
    draw.SetFloat( "mAdditive", m.mAdditive );
    tiles.DrawQuads( lists.blocks );
}

}  // namespace ffglqs
