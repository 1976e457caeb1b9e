/*
 * Drives the pipeline's debris draws from a test and reads their results back to the CPU. SetUp
 * compiles the programs and creates the targets, and uploads then fill the input textures and the
 * current half of each state pair. Step reads that half, writes the other and flips the shared
 * index, so Pieces, Atlas and the composite calls see the result of the latest step or upload.
 * Draw and the list readers work from the current state without advancing it. Each of these calls
 * needs the GL context and targets that SetUp made.
 */
#include "DebrisRig.h"

#include <algorithm>
#include <cstring>

#include "pipeline/debris_layout.h"

namespace debristest
{

namespace
{

// Size of the four input pictures. 160 x 90 is 16:9, the same shape as the default aspect in
// SimSettings, so a disc defined in frame heights stays round.
constexpr int kFieldW = 160;
constexpr int kFieldH = 90;

// Entry e of the four stages.
ffglqs::DebrisStageTextures StateTextures( const std::array< std::array< Target, 2 >, 4 >& state, int entry )
{
    return { state[ 0 ][ entry ].Texture(), state[ 1 ][ entry ].Texture(), state[ 2 ][ entry ].Texture(),
             state[ 3 ][ entry ].Texture() };
}

// A one-texel list.
void UploadList( Target& target, const TileList& list )
{
    // The target must hold unsigned integers, as living does with GL_RGBA32UI: GL_RGBA_INTEGER
    // transfers the four words bit for bit, with no conversion to float.
    glBindTexture( GL_TEXTURE_2D, target.Texture() );
    glTexSubImage2D( GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, list.data() );
    glBindTexture( GL_TEXTURE_2D, 0 );
}

}  // namespace

// Velocity, spin and depth stay 0 and the life scale is 1. The spawned flag stays 0 too, so a
// piece placed by hand isn't mistaken for one born in a step.
Piece LivingPiece( float x, float y, float size, float life, float gravity )
{
    Piece p;
    p.s0 = { x, y, 0, 0 };
    p.s1 = { life, gravity, 0, 0 };
    p.s2 = { size, 10.0f, 0, 1.0f };
    p.s3 = { 0, 0, 0, 0 };
    return p;
}

// Adding half a texel puts each sample at a texel centre: with w = 160 the first u is 0.5 / 160 =
// 0.0031 and the last 0.9969, so f is never asked for exactly 0 or 1. Row 0 is the smallest v.
Image Sampled( int w, int h, const std::function< Texel( float, float ) >& f )
{
    Image image( w, h );
    for( int y = 0; y < h; ++y )
        for( int x = 0; x < w; ++x )
            image.At( x, y ) = f( ( x + 0.5f ) / w, ( y + 0.5f ) / h );
    return image;
}

// A failed ASSERT leaves SetUp at once, and GoogleTest then skips the test body but still runs
// TearDown.
void DebrisRig::SetUp()
{
    std::string error;
    ASSERT_TRUE( passtest::EnsureContext( &error ) ) << error;
    // The pipeline's programs, from its own texts.
    using ffglqs::DebrisProgram;
    const std::pair< ShaderProgram*, DebrisProgram > programs[] = {
        { &sim, DebrisProgram::Simulation }, { &atlas, DebrisProgram::Atlas },
        { &draw, DebrisProgram::Composite }, { &tileLists, DebrisProgram::TileLists },
        { &bare, DebrisProgram::Bare },      { &views, DebrisProgram::PieceViews },
    };
    for( const auto& [ program, which ] : programs )
    {
        const std::string text = ffglqs::DebrisFragmentText( which );
        ASSERT_TRUE( program->Compile( ffglqs::DebrisVertexText( which ), text.c_str() ) )
            << static_cast< int >( which );
    }
    ASSERT_TRUE( quad.Create() );
    ASSERT_TRUE( tiles.CreateFixed( kPieces ) );
    // Full floats keep positions outside 0..1, negative velocities and small per-step changes,
    // which an 8-bit format would lose.
    for( auto& pair : state )
        for( auto& t : pair )
            ASSERT_TRUE( t.Create( kPieces, 1, GL_RGBA32F ) );
    for( auto& t : atlasPair )
        ASSERT_TRUE( t.Create( ffglqs::kDebrisAtlasWidth, ffglqs::kDebrisAtlasHeight, GL_RGBA8 ) );
    ASSERT_TRUE( fx.Create( kFieldW, kFieldH, GL_RGBA8 ) );
    ASSERT_TRUE( phys.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    ASSERT_TRUE( field.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    ASSERT_TRUE( motion.Create( kFieldW, kFieldH, GL_RGBA16F ) );
    ASSERT_TRUE( living.Create( 1, 1, GL_RGBA32UI ) );
    // These three need the targets created above. The first two fill the current half of their
    // pairs, and the other half is written by Step before anything reads it.
    ClearState();
    FillAtlas( { 0, 0, 0, 0 } );
    SetInputs( SimInputs{} );
}

void DebrisRig::TearDown()
{
    // Checked before the releases, so it reports errors left by the setup and the test itself.
    // EXPECT rather than ASSERT lets the releases run after a failure.
    EXPECT_EQ( passtest::TakeGLErrors(), "" );
    for( ShaderProgram* program : { &sim, &atlas, &draw, &tileLists, &bare, &views } )
        program->Release();
    quad.Release();
    tiles.Release();
}

void DebrisRig::SetInputs( const SimInputs& inputs )
{
    fx.Upload( Sampled( kFieldW, kFieldH, inputs.fx ) );
    phys.Upload( Sampled( kFieldW, kFieldH, inputs.phys ) );
    field.Upload( Sampled( kFieldW, kFieldH, inputs.field ) );
    motion.Upload( Sampled( kFieldW, kFieldH, inputs.motion ) );
}

// Replaces the effect image until the next SetInputs, which uploads all four inputs again. On a
// wrong size the ASSERT leaves this function before the upload, so the previous image stays.
void DebrisRig::SetEffectImage( const Image& image )
{
    ASSERT_EQ( image.w, kFieldW );
    ASSERT_EQ( image.h, kFieldH );
    fx.Upload( image );
}

// Turns the array of pieces into four rows, one per stage, with piece i at texel i, and writes
// them to the current half, which the next Step reads.
void DebrisRig::SetPieces( const std::array< Piece, kPieces >& pieces )
{
    for( int k = 0; k < 4; ++k )
    {
        Image row( kPieces, 1 );
        for( int i = 0; i < kPieces; ++i )
        {
            const Piece& p = pieces[ i ];
            row.At( i, 0 ) = k == 0 ? p.s0 : k == 1 ? p.s1 : k == 2 ? p.s2 : p.s3;
        }
        state[ k ][ index ].Upload( row );
    }
    // One bit per piece with life above 0: piece 37 sets bit 5 of word 1. Step doesn't touch these
    // bits, so Visit::Living goes by the pieces as last uploaded here.
    TileList alive{};
    for( int i = 0; i < kPieces; ++i )
        if( pieces[ i ].Life() > 0.0f )
            alive[ i / 32 ] |= 1u << ( i % 32 );
    UploadList( living, alive );
}

void DebrisRig::ClearState()
{
    // A default piece is all zeros, and life 0 means dead, so this also clears the living bits.
    SetPieces( {} );
}

void DebrisRig::FillAtlas( const Texel& colour )
{
    Image image( ffglqs::kDebrisAtlasWidth, ffglqs::kDebrisAtlasHeight );
    for( auto& t : image.texels )
        t = colour;
    // Goes to the current half, which the next Step reads as the previous atlas, so tiles without
    // a newborn piece can be checked against this colour.
    atlasPair[ index ].Upload( image );
}

// All four stages read the same old state and write to the other half, so no stage sees values
// another has already advanced. With index 0, entry 0 is read, entry 1 written, and index becomes
// 1.
void DebrisRig::Step( const ffglqs::DebrisMaterial& m, const SimSettings& s )
{
    ffglqs::DebrisSimulationFrame frame;
    frame.aspect                            = s.aspect;
    frame.inertia                           = s.inertia;
    frame.seed                              = s.seed;
    frame.dt                                = s.dt;
    frame.amount                            = s.amount;
    frame.collide                           = s.collide;
    frame.ground                            = s.ground;
    frame.material                          = &m;
    frame.useMotion                         = s.useMotion > 0.5f;
    frame.effectImage                       = fx.Texture();
    frame.physics                           = phys.Texture();
    frame.field                             = field.Texture();
    frame.motion                            = motion.Texture();
    const int next                          = index ^ 1;
    const ffglqs::DebrisStageTextures now   = StateTextures( state, index );
    const ffglqs::DebrisStageTextures after = StateTextures( state, next );
    for( int stage = 0; stage < 4; ++stage )
        ffglqs::DrawDebrisSimulationStage( sim, quad, frame, now, state[ stage ][ next ].Framebuffer(), stage );
    // Must follow the four stages, because it reads the state they have just written, while the
    // previous atlas still comes from the current half.
    ffglqs::DrawDebrisAtlas( atlas, quad, frame, atlasPair[ index ].Texture(), after, atlasPair[ next ].Framebuffer() );
    // Flipped last, since the draws above still use index for the old half.
    index = next;
}

// The reverse of SetPieces: reads each stage's row back and spreads its texels over the pieces.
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

std::vector< TileList > ReadLists( uint32_t framebuffer, int columns, int rows )
{
    // Four 32-bit words per list match one RGBA32UI texel, so the pixels land directly in the
    // vector. The list of column c and row r is at r * columns + c.
    std::vector< TileList > out( static_cast< size_t >( columns * rows ) );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, framebuffer );
    glReadPixels( 0, 0, columns, rows, GL_RGBA_INTEGER, GL_UNSIGNED_INT, out.data() );
    glBindFramebuffer( GL_READ_FRAMEBUFFER, 0 );
    return out;
}

}  // namespace

// The frame points to m and names the textures of the current half, so m must outlive it and it
// should be built anew after a Step.
ffglqs::DebrisCompositeFrame DebrisRig::CompositeFrame( const ffglqs::DebrisMaterial& m, int w, int h, float ptime,
                                                        float lastDt ) const
{
    ffglqs::DebrisCompositeFrame frame;
    frame.aspect      = static_cast< float >( w ) / static_cast< float >( h );
    frame.dt          = lastDt;
    frame.ptime       = ptime;
    frame.material    = &m;
    frame.effectImage = fx.Texture();
    frame.atlas       = atlasPair[ index ].Texture();
    frame.state       = StateTextures( state, index );
    frame.width       = w;
    frame.height      = h;
    return frame;
}

void DebrisRig::WriteTileLists( const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    // If the targets can't be sized, the ASSERT returns from here alone and the caller carries on
    // with a recorded failure.
    ASSERT_TRUE( tiles.EnsureFor( w, h ) );
    ffglqs::DrawDebrisTileLists( views, tileLists, quad, CompositeFrame( m, w, h, 1.0f, lastDt ), tiles );
}

std::vector< TileList > DebrisRig::TileLists( const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    WriteTileLists( m, w, h, lastDt );
    return ReadLists( tiles.FramebufferId(), tiles.Columns(), tiles.Rows() );
}

std::vector< TileList > DebrisRig::BlockLists( const ffglqs::DebrisMaterial& m, int w, int h, float lastDt )
{
    WriteTileLists( m, w, h, lastDt );
    return ReadLists( tiles.BlockFramebufferId(), tiles.BlockColumns(), tiles.BlockRows() );
}

Image DebrisRig::Draw( const ffglqs::DebrisMaterial& m, int w, int h, float ptime, float lastDt, Visit visit,
                       ShaderProgram* composite )
{
    const ffglqs::DebrisCompositeFrame frame = CompositeFrame( m, w, h, ptime, lastDt );
    // The tile and block lists, or the whole output as one tile and block
    // with a single list.
    ffglqs::DebrisLists lists;
    if( visit == Visit::TileLists )
    {
        // Drawn before the output target is bound below, since this pass renders into the tile
        // targets.
        WriteTileLists( m, w, h, lastDt );
        lists = ffglqs::DebrisLists::Tiles( tiles );
    }
    else
        lists =
            ffglqs::DebrisLists::Single( visit == Visit::Living ? living.Texture() : tiles.EveryPieceTexture(), frame );
    Target out;
    // EXPECT, because GoogleTest's ASSERT macros can't be used in a function that returns a value.
    // The float target keeps the composite's values unrounded.
    EXPECT_TRUE( out.Create( w, h, GL_RGBA32F ) );
    glBindFramebuffer( GL_FRAMEBUFFER, out.Framebuffer() );
    glViewport( 0, 0, w, h );
    ffglqs::DrawDebrisComposite( composite ? *composite : draw, bare, frame, tiles, lists );
    glBindFramebuffer( GL_FRAMEBUFFER, 0 );
    return out.Read();
}

const ffglqs::DebrisMaterial& DebrisRig::Material( const char* label )
{
    for( const auto& m : ffglqs::kDebrisMaterials )
        if( std::strcmp( m.label, label ) == 0 )
            return m;
    // Fails the test without stopping it, so a valid reference must still be returned: the first
    // material stands in for the unknown label.
    ADD_FAILURE() << "no material " << label;
    return ffglqs::kDebrisMaterials[ 0 ];
}

}  // namespace debristest
