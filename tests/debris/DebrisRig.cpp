/*
 * Runs the debris shaders on their own, so that tests can feed them chosen inputs and read back
 * what they compute. SetUp compiles the passes and creates the textures. Piece state then lives in
 * four one-row textures and an atlas, each doubled, with index naming the current half. Step reads
 * the current half, writes the other and flips index; Pieces, Atlas and Draw read whichever half
 * is current. Draw puts the pieces over the effect image, visiting them through tile lists made
 * for that call, or through one list for the whole output.
 */
#include "DebrisRig.h"

#include <algorithm>
#include <cstring>

#include "pipeline/PipelineGlsl.h"
#include "pipeline/debris_layout.h"

namespace debristest
{

namespace
{

// The size shared by the four input textures; SetEffectImage refuses an image of another size.
constexpr int kFieldW = 160;
constexpr int kFieldH = 90;

// A one-texel list.
void UploadList( Target& target, const TileList& list )
{
    glBindTexture( GL_TEXTURE_2D, target.Texture() );
    // Replaces the contents only, so the target must already exist with an unsigned integer
    // format; GL_RGBA_INTEGER passes the mask bits through without conversion to float.
    glTexSubImage2D( GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, list.data() );
    glBindTexture( GL_TEXTURE_2D, 0 );
}

}  // namespace

// Packs the arguments into the four texels that make up a piece: position in s0, life and gravity
// in s1, size in s2. SetPieces lists the piece as living only if its life is above zero.
Piece LivingPiece( float x, float y, float size, float life, float gravity )
{
    Piece p;
    p.s0 = { x, y, 0, 0 };
    p.s1 = { life, gravity, 0, 0 };
    p.s2 = { size, 10.0f, 0, 1.0f };
    p.s3 = { 0, 0, 0, 0 };
    return p;
}

Image Sampled( int w, int h, const std::function< Texel( float, float ) >& f )
{
    Image image( w, h );
    // f is asked at texel centres: with w = 160 the first x is 0.5 / 160 = 0.003125 and the last
    // 0.996875, so it never sees exactly 0 or 1.
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
            image.At( x, y ) = f( ( x + 0.5f ) / w, ( y + 0.5f ) / h );
    return image;
}

void DebrisRig::SetUp()
{
    std::string error;
    ASSERT_TRUE( passtest::EnsureContext( &error ) ) << error;
    std::string log;
    ASSERT_TRUE( sim.Compile( ffglqs::DebrisShaderText( pipeline_glsl::debris_sim ).c_str(), &log ) ) << log;
    ASSERT_TRUE( atlas.Compile( ffglqs::DebrisShaderText( pipeline_glsl::debris_atlas ).c_str(), &log ) ) << log;
    ASSERT_TRUE( draw.Compile( BlockVertex(), CompositeText().c_str(), &log ) ) << log;
    ASSERT_TRUE( tiles.Compile( TileListText().c_str(), &log ) ) << log;
    ASSERT_TRUE( views.Compile( PieceViewText().c_str(), &log ) ) << log;
    ASSERT_TRUE( bare.Compile( BlockVertex(), pipeline_glsl::debris_bare, &log ) ) << log;
    for( auto& pair : state )
        for( auto& t : pair )
            ASSERT_TRUE( t.Create( kPieces, 1, GL_RGBA32F ) );
    for( auto& t : atlasPair )
        ASSERT_TRUE( t.Create( ffglqs::kDebrisAtlasWidth, ffglqs::kDebrisAtlasHeight, GL_RGBA8 ) );
    ASSERT_TRUE( fx.Create( kFieldW, kFieldH, GL_RGBA8 ) );
    ASSERT_TRUE( phys.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    ASSERT_TRUE( field.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    ASSERT_TRUE( motion.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    ASSERT_TRUE( everyPiece.Create( 1, 1, GL_RGBA32UI ) );
    ASSERT_TRUE( living.Create( 1, 1, GL_RGBA32UI ) );
    TileList all{};
    // Piece i is bit i % 32 of word i / 32: piece 37 sets bit 5 of word 1. SetPieces packs the
    // living list the same way.
    for( int i = 0; i < kPieces; ++i )
        all[ static_cast< size_t >( i / 32 ) ] |= 1u << ( i % 32 );
    UploadList( everyPiece, all );
    // The targets must exist by now, since these calls only upload. They leave a known start:
    // cleared pieces, a zero atlas and the default inputs.
    ClearState();
    FillAtlas( { 0, 0, 0, 0 } );
    SetInputs( SimInputs{} );
}

void DebrisRig::TearDown()
{
    // A GL error still pending at the end fails the test, even when its pictures came out as
    // expected.
    EXPECT_EQ( passtest::TakeGLErrors(), "" );
}

void DebrisRig::SetInputs( const SimInputs& inputs )
{
    // fx is an RGBA8 target, so its values are clamped to 0..1 and held in steps of 1/255; the
    // other three are half floats and can hold negative or larger values.
    fx.Upload( Sampled( kFieldW, kFieldH, inputs.fx ) );
    phys.Upload( Sampled( kFieldW, kFieldH, inputs.phys ) );
    field.Upload( Sampled( kFieldW, kFieldH, inputs.field ) );
    motion.Upload( Sampled( kFieldW, kFieldH, inputs.motion ) );
}

void DebrisRig::SetEffectImage( const Image& image )
{
    // A wrong size ends the call before the upload, so the previous effect image stays. The other
    // three inputs are not touched in either case.
    ASSERT_EQ( image.w, kFieldW );
    ASSERT_EQ( image.h, kFieldH );
    fx.Upload( image );
}

void DebrisRig::SetPieces( const std::array< Piece, kPieces >& pieces )
{
    // Texture k holds the texel sk of every piece, with piece i in column i; Pieces undoes the
    // same layout.
    for( int k = 0; k < 4; ++k )
    {
        Image row( kPieces, 1 );
        for( int i = 0; i < kPieces; ++i )
        {
            const Piece& p  = pieces[ i ];
            row.At( i, 0 ) = k == 0 ? p.s0 : k == 1 ? p.s1 : k == 2 ? p.s2 : p.s3;
        }
        // Only the current half is written. Step fills the other half before anything reads it.
        state[ k ][ index ].Upload( row );
    }
    TileList alive{};
    for( int i = 0; i < kPieces; ++i )
        if( pieces[ i ].Life() > 0.0f )
            alive[ i / 32 ] |= 1u << ( i % 32 );
    // Step does not rebuild this list: after a Step it still names the pieces that were living
    // when they were uploaded here.
    UploadList( living, alive );
}

void DebrisRig::ClearState()
{
    SetPieces( {} );
}

void DebrisRig::FillAtlas( const Texel& colour )
{
    Image image( ffglqs::kDebrisAtlasWidth, ffglqs::kDebrisAtlasHeight );
    for( auto& t : image.texels )
        t = colour;
    // Fills the current half only, which is the one the next Step reads as prevAtlas.
    atlasPair[ index ].Upload( image );
}

void DebrisRig::Step( const ffglqs::DebrisMaterial& m, const SimSettings& s )
{
    const int next = index ^ 1;
    // One shader computes all four state textures, told by stage which one to write. Each stage
    // reads the current half, never the results of an earlier stage, so the four together form one
    // consistent step.
    for( int stage = 0; stage < 4; ++stage )
    {
        sim.Draw( state[ stage ][ next ],
                  { &fx, &state[ 0 ][ index ], &state[ 1 ][ index ], &state[ 2 ][ index ], &phys, &field, &motion,
                    &state[ 3 ][ index ] },
                  [ & ]( Pass& p ) {
                      // Names and textures pair up by position: the name at place u gets unit u,
                      // so s3Tex, listed last, is on unit 7. A change to one list needs the same
                      // change in the other.
                      const char* samplers[] = { "fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex" };
                      for( int u = 0; u < 8; ++u )
                          p.SetSampler( samplers[ u ], u );
                      p.Set( "useMotion", s.useMotion );
                      p.Set( "dt", s.dt );
                      p.Set( "amount", s.amount );
                      p.Set( "inertia", s.inertia );
                      p.Set( "seed", s.seed );
                      p.Set( "stage", static_cast< float >( stage ) );
                      p.Set( "aspect", s.aspect );
                      p.Set( "mG", m.mG );
                      p.Set( "mTau", m.mTau );
                      p.Set( "mInherit", m.mInherit );
                      p.Set( "mPop", m.mPop );
                      p.Set( "mSpin", m.mSpin );
                      p.Set( "mLife", m.mLife );
                      p.Set( "mSizeMin", m.mSizeMin );
                      p.Set( "mSizeMax", m.mSizeMax );
                      p.Set( "mSpawn", m.mSpawn );
                      p.Set( "mDrip", m.mDrip );
                      p.Set( "mTurb", m.mTurb );
                      p.Set( "mSizeBy", m.mSizeBy );
                      p.Set( "mRest", m.mRest );
                      p.Set( "mFric", m.mFric );
                      // The setting scales the material's own value: 0 sends zero for every
                      // material, 1 sends the material's value unchanged.
                      p.Set( "mCollide", m.mCollide * s.collide );
                      p.Set( "mFloor", s.ground );
                  } );
    }
    // Takes the old atlas but the new s0 and s2, so it has to run after the state passes and
    // before index changes.
    atlas.Draw( atlasPair[ next ], { &fx, &atlasPair[ index ], &state[ 0 ][ next ], &state[ 2 ][ next ] }, [ & ]( Pass& p ) {
        p.SetSampler( "fxTex", 0 );
        p.SetSampler( "prevAtlas", 1 );
        p.SetSampler( "s0Tex", 2 );
        p.SetSampler( "s2Tex", 3 );
        p.Set( "aspect", s.aspect );
    } );
    // Flipped last, because everything above uses index for the old half.
    index = next;
}

std::array< Piece, kPieces > DebrisRig::Pieces() const
{
    std::array< Piece, kPieces > pieces;
    for( int k = 0; k < 4; ++k )
    {
        Image row = state[ k ][ index ].Read();
        for( int i = 0; i < kPieces; ++i )
        {
            Texel& t = k == 0 ? pieces[ i ].s0 : k == 1 ? pieces[ i ].s1 : k == 2 ? pieces[ i ].s2 : pieces[ i ].s3;
            t        = row.At( i, 0 );
        }
    }
    return pieces;
}

Image DebrisRig::Atlas() const
{
    return atlasPair[ index ].Read();
}

namespace
{

// What the reach of a piece depends on: the tile lists and the composite
// read the same.
void SetReachFields( Pass& p, const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    // Both callers must bind the state on units 2 to 5. WriteTileLists has nothing for units 0 and
    // 1 and passes null there to keep the numbering.
    p.SetSampler( "s0Tex", 2 );
    p.SetSampler( "s1Tex", 3 );
    p.SetSampler( "s2Tex", 4 );
    p.SetSampler( "s3Tex", 5 );
    p.Set( "lastDt", lastDt );
    // The casts avoid integer division: 160 by 90 would otherwise give 1 instead of about 1.78.
    p.Set( "aspect", static_cast< float >( w ) / static_cast< float >( h ) );
    p.Set( "mStretch", m.mStretch );
    p.Set( "mExpand", m.mExpand );
    p.Set( "mQuant", m.mQuant );
    p.Set( "mFlutA", m.mFlutA );
    p.Set( "mFlutW", m.mFlutW );
    // Not a texture unit: the shape number is a plain integer sent through the same call.
    p.SetSampler( "mShape", m.mShape );
}

// Rounds up so that a partly covered tile at the edge still counts: a length of 333 with tiles of
// 32 gives 364 / 32 = 11.
int TilesAcross( int length, int tile = kTileSize )
{
    return ( length + tile - 1 ) / tile;
}

}  // namespace

// The reach text goes in front of this shader and the two below, so the lists and the picture work
// from the same definition of what a piece covers.
std::string DebrisRig::CompositeText()
{
    return ffglqs::DebrisShaderText( std::string( pipeline_glsl::debris_reach ) + pipeline_glsl::debris_draw );
}

std::string DebrisRig::TileListText()
{
    return ffglqs::DebrisShaderText( std::string( pipeline_glsl::debris_reach ) + pipeline_glsl::debris_tiles );
}

std::string DebrisRig::PieceViewText()
{
    return ffglqs::DebrisShaderText( std::string( pipeline_glsl::debris_reach ) + pipeline_glsl::debris_views );
}

const char* DebrisRig::BlockVertex()
{
    return pipeline_glsl::debris_blocks;
}

// Works in two passes: the first writes one texel per piece from its state, the second reads those
// texels to fill a list for each square. Both targets are created here, so callers pass fresh
// ones.
void DebrisRig::WriteTileLists( Target& lists, Target& blockLists, const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    Target pieceViews;
    EXPECT_TRUE( pieceViews.Create( kPieces, 1, GL_RGBA32F ) );
    // The state on the units the composite uses.
    views.Draw( pieceViews, { nullptr, nullptr, &state[ 0 ][ index ], &state[ 1 ][ index ], &state[ 2 ][ index ], &state[ 3 ][ index ] },
                [ & ]( Pass& p ) { SetReachFields( p, m, w, h, lastDt ); } );
    // The same pass lists tiles and blocks of tiles.
    auto write = [ & ]( Target& into, int squareSize ) {
        // Each texel of the target is the list of one square of squareSize pixels; squares in the
        // last column and row may reach past the output.
        EXPECT_TRUE( into.Create( TilesAcross( w, squareSize ), TilesAcross( h, squareSize ), GL_RGBA32UI ) );
        tiles.Draw( into, { &pieceViews }, [ & ]( Pass& p ) {
            p.SetSampler( "viewTex", 0 );
            p.Set( "aspect", static_cast< float >( w ) / static_cast< float >( h ) );
            p.Set( "outputSize", static_cast< float >( w ), static_cast< float >( h ) );
            p.SetSampler( "tileSize", squareSize );
        } );
    };
    write( lists, kTileSize );
    // The side of a block in pixels, so one block list stands for kBlockTiles by kBlockTiles
    // tiles.
    write( blockLists, kTileSize * kBlockTiles );
}

namespace
{

std::vector< TileList > ReadLists( const Target& lists )
{
    // The list of column x and row y ends up at y * Width() + x, with row 0 at the bottom, as GL
    // reads.
    std::vector< TileList > out( static_cast< size_t >( lists.Width() * lists.Height() ) );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, lists.Framebuffer() );
    glReadPixels( 0, 0, lists.Width(), lists.Height(), GL_RGBA_INTEGER, GL_UNSIGNED_INT, out.data() );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
    return out;
}

}  // namespace

std::vector< TileList > DebrisRig::TileLists( const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    Target lists, blockLists;
    WriteTileLists( lists, blockLists, m, w, h, lastDt );
    return ReadLists( lists );
}

// Both kinds of list are written, as for TileLists, and the tile lists are dropped.
std::vector< TileList > DebrisRig::BlockLists( const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    Target lists, blockLists;
    WriteTileLists( lists, blockLists, m, w, h, lastDt );
    return ReadLists( blockLists );
}

// Draws the current pieces without advancing them. A composite passed by the caller replaces the
// rig's own and is given the same textures and uniforms.
Image DebrisRig::Draw( const ffglqs::DebrisMaterial& m, int w, int h, float ptime, float lastDt, Visit visit, Pass* composite )
{
    // Blocks of tiles, or the whole output as one tile and block with a
    // single list.
    Target lists, blockLists;
    // A square with the longer side covers the output: 333 by 187 gives a tile of 333, so each
    // pixel falls in tile 0 and reads the single list.
    int tileSize = std::max( w, h ), blockTiles = 1, blocks = 1;
    if( visit == Visit::TileLists )
    {
        WriteTileLists( lists, blockLists, m, w, h, lastDt );
        tileSize   = kTileSize;
        blockTiles = kBlockTiles;
        blocks     = blockLists.Width() * blockLists.Height();
    }
    const Target* listed      = visit == Visit::TileLists ? &lists : visit == Visit::Living ? &living : &everyPiece;
    // With a single list the same one-texel texture serves as tile list and as block list.
    const Target* blockListed = visit == Visit::TileLists ? &blockLists : listed;
    Target out;
    // A float target, so small differences between two ways of visiting are not rounded away.
    EXPECT_TRUE( out.Create( w, h, GL_RGBA32F ) );
    // The block quads' uniforms; the bare image goes where no piece is
    // listed, the composite where one is.
    auto setBlocks = [ & ]( Pass& p, bool listedBlocks ) {
        p.SetSampler( "tileTex", 6 );
        p.SetSampler( "blockTex", 7 );
        p.Set( "outputSize", static_cast< float >( w ), static_cast< float >( h ) );
        p.SetSampler( "tileSize", tileSize );
        p.SetSampler( "blockTiles", blockTiles );
        p.SetInt( "listedBlocks", listedBlocks ? 1 : 0 );
    };
    // The nulls keep the lists on units 6 and 7, where setBlocks expects them in both passes.
    bare.Draw(
        out, { &fx, nullptr, nullptr, nullptr, nullptr, nullptr, listed, blockListed },
        [ & ]( Pass& p ) {
            p.SetSampler( "fxTex", 0 );
            setBlocks( p, false );
        },
        blocks );
    ( composite ? *composite : draw )
        .Draw( out,
               { &fx, &atlasPair[ index ], &state[ 0 ][ index ], &state[ 1 ][ index ], &state[ 2 ][ index ],
                 &state[ 3 ][ index ], listed, blockListed },
               [ & ]( Pass& p ) {
                   SetReachFields( p, m, w, h, lastDt );
                   p.SetSampler( "fxTex", 0 );
                   p.SetSampler( "atlasTex", 1 );
                   setBlocks( p, true );
                   p.Set( "ptime", ptime );
                   p.Set( "mLife", m.mLife );
                   p.Set( "mTwinkle", m.mTwinkle );
                   p.Set( "mAdditive", m.mAdditive );
               },
               blocks );
    return out.Read();
}

const ffglqs::DebrisMaterial& DebrisRig::Material( const char* label )
{
    for( const auto& m : ffglqs::kDebrisMaterials )
        if( std::strcmp( m.label, label ) == 0 )
            return m;
    // An unknown label fails the test but still returns a valid reference, so the caller can run
    // on with the first material.
    ADD_FAILURE() << "no material " << label;
    return ffglqs::kDebrisMaterials[ 0 ];
}

}  // namespace debristest
