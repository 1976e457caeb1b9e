// The debris composite against hand-made particle states: the effect image
// alone when nothing lives, pieces behind or in front of the effect by depth,
// the floor shadow, valid premultiplied colour for every material, fine
// pieces a few pixels across at any output size, opaque solid pieces.

#include <algorithm>
#include <cmath>

#include "DebrisRig.h"

namespace debristest
{
namespace
{

constexpr int kW = 160;
constexpr int kH = 90;

using DebrisDraw = DebrisRig;

// A grey opaque block in the middle of a transparent frame; a strip at the
// top has colour above its alpha, which the output must limit.
Image BlockImage()
{
    return Sampled( kW, kH,
                    []( float u, float v )
                    {
                        if( v > 0.85f )
                            return Texel{ 0.9f, 0.6f, 0.3f, 0.5f };
                        if( u > 0.35f && u < 0.65f && v > 0.3f && v < 0.7f )
                            return Texel{ 0.5f, 0.5f, 0.5f, 1.0f };
                        return Texel{ 0, 0, 0, 0 };
                    } );
}

TEST_F( DebrisDraw, WithoutLivingPiecesTheOutputIsTheEffectImage )
{
    const Image f = BlockImage();
    SetEffectImage( f );
    FillAtlas( { 1, 0, 0, 1 } );
    // Dead pieces in view and close to the floor leave no trace.
    std::array< Piece, kPieces > pieces{};
    for( int i = 0; i < 10; ++i )
        pieces[ i ] = LivingPiece( 0.1f * i, i % 2 ? 0.04f : 0.5f, 0.03f, 0.0f );
    SetPieces( pieces );

    const Image expected = fx.Read();
    for( int m = 0; m < ffglqs::kDebrisMaterialCount; ++m )
    {
        SCOPED_TRACE( ffglqs::kDebrisMaterials[ m ].label );
        Image out = Draw( ffglqs::kDebrisMaterials[ m ], kW, kH );
        for( int y = 0; y < kH; ++y )
            for( int x = 0; x < kW; ++x )
            {
                const Texel& e = expected.At( x, y );
                const Texel& o = out.At( x, y );
                ASSERT_NEAR( o[ 3 ], e[ 3 ], 1e-5f ) << x << ", " << y;
                for( int c = 0; c < 3; ++c )
                    ASSERT_NEAR( o[ c ], std::min( e[ c ], e[ 3 ] ), 1e-5f ) << x << ", " << y << " channel " << c;
            }
    }
}

TEST_F( DebrisDraw, PiecesFlyingAtTheCameraLieOverTheEffectOthersBehindIt )
{
    SetEffectImage( BlockImage() );
    FillAtlas( { 1, 0, 0, 1 } );
    struct Case
    {
        float z;
        bool overBlock;  // the piece shows over the opaque block
    };
    const Case cases[] = { { 0.0f, false }, { 0.6f, false }, { -0.04f, false }, { -0.3f, true } };
    const int cx = kW / 2, cy = kH / 2;
    for( const Case& c : cases )
    {
        SCOPED_TRACE( "z = " + std::to_string( c.z ) );
        std::array< Piece, kPieces > pieces{};
        pieces[ 0 ]         = LivingPiece( 0.5f, 0.5f, 0.06f );
        pieces[ 0 ].s3[ 0 ] = c.z;
        // A second piece over the transparent part is visible at any depth.
        pieces[ 1 ]         = LivingPiece( 0.15f, 0.5f, 0.06f );
        pieces[ 1 ].s3[ 0 ] = c.z;
        SetPieces( pieces );
        Image out           = Draw( Material( "Solid" ), kW, kH );
        const Texel& centre = out.At( cx, cy );
        if( c.overBlock )
            EXPECT_GT( centre[ 0 ] - centre[ 1 ], 0.2f );
        else
        {
            EXPECT_NEAR( centre[ 0 ], 0.5f, 0.003f );
            EXPECT_NEAR( centre[ 1 ], 0.5f, 0.003f );
        }
        // Seen through the camera, 2 frame heights away: nearer is bigger
        // and further out from the middle.
        const float persp = 2.0f / ( 2.0f + c.z );
        const Texel& side = out.At( static_cast< int >( ( 0.5f + ( 0.15f - 0.5f ) * persp ) * kW ), cy );
        EXPECT_GT( side[ 3 ], 0.5f );
        EXPECT_GT( side[ 0 ], side[ 1 ] + 0.1f );
    }
}

TEST_F( DebrisDraw, PiecesNearTheFloorCastASoftShadow )
{
    Image clear( kW, kH );
    SetEffectImage( clear );
    FillAtlas( { 1, 1, 1, 1 } );
    struct Case
    {
        const char* name;
        float y, life;
        bool shadow;
    };
    const Case cases[] = {
        { "just above the floor", 0.06f, 1.0f, true },
        { "high up", 0.5f, 1.0f, false },
        { "dead", 0.06f, 0.0f, false },
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.name );
        std::array< Piece, kPieces > pieces{};
        pieces[ 0 ] = LivingPiece( 0.5f, c.y, 0.02f, c.life );
        SetPieces( pieces );
        Image out          = Draw( Material( "Solid" ), kW, kH );
        const Texel& under = out.At( kW / 2, 2 );  // y = 0.028, the shadow's middle
        if( c.shadow )
        {
            EXPECT_GT( under[ 3 ], 0.2f );
            EXPECT_EQ( under[ 0 ], 0.0f );
            // Soft: it fades sideways.
            EXPECT_LT( out.At( kW / 2 + 8, 2 )[ 3 ], under[ 3 ] * 0.5f );
        }
        else
            EXPECT_EQ( under[ 3 ], 0.0f );
    }
}

TEST_F( DebrisDraw, DigitalPiecesVanishForWholeFifteenthsOfASecond )
{
    SetEffectImage( Image( kW, kH ) );
    FillAtlas( { 1, 1, 1, 1 } );
    std::array< Piece, kPieces > pieces{};
    pieces[ 0 ] = LivingPiece( 0.5f, 0.5f, 0.15f );
    pieces[ 1 ] = LivingPiece( 0.25f, 0.5f, 0.15f );
    SetPieces( pieces );
    const int slots = 100;
    int hidden[ 2 ] = { 0, 0 }, together = 0;
    for( int k = 0; k < slots; ++k )
    {
        // Early and late in the same slot.
        bool shown[ 2 ][ 2 ];
        for( int t = 0; t < 2; ++t )
        {
            // A small picture: each piece covers a few pixels of it.
            Image out       = Draw( Material( "Digital" ), 32, 18, ( k + 0.1f + 0.8f * t ) / 15.0f );
            shown[ t ][ 0 ] = out.At( 16, 9 )[ 3 ] > 0.5f;
            shown[ t ][ 1 ] = out.At( 7, 9 )[ 3 ] > 0.5f;
        }
        for( int p = 0; p < 2; ++p )
        {
            ASSERT_EQ( shown[ 0 ][ p ], shown[ 1 ][ p ] ) << "slot " << k << " piece " << p;
            hidden[ p ] += shown[ 0 ][ p ] ? 0 : 1;
        }
        together += !shown[ 0 ][ 0 ] && !shown[ 0 ][ 1 ] ? 1 : 0;
    }
    for( int p = 0; p < 2; ++p )
        EXPECT_NEAR( hidden[ p ], 0.18 * slots, 0.09 * slots ) << "piece " << p;
    // Each piece flickers on its own.
    EXPECT_LT( together, std::min( hidden[ 0 ], hidden[ 1 ] ) );
}

// Every kind of piece over a half-transparent effect: near and far, young
// and melting, fast and still.
std::array< Piece, kPieces > Crowd( const ffglqs::DebrisMaterial& m )
{
    const float depths[] = { -1.0f, -0.3f, 0.0f, 0.4f, 2.5f };
    const float lives[]  = { 1.0f, 0.7f, 0.35f, 0.1f };
    std::array< Piece, kPieces > pieces{};
    for( int i = 0; i < kPieces; ++i )
    {
        const float x = 0.05f + 0.9f * static_cast< float >( i % 12 ) / 11.0f;
        const float y = 0.05f + 0.9f * static_cast< float >( i / 12 ) / 7.0f;
        Piece& p      = pieces[ i ];
        p             = LivingPiece( x, y, m.mSizeMax * 1.5f, lives[ i % 4 ], 1.0f );
        p.s0[ 2 ]     = ( i % 3 ) * 0.4f - 0.4f;
        p.s0[ 3 ]     = ( i % 5 ) * 0.3f - 0.6f;
        p.s1[ 2 ]     = 0.3f * i;  // angle
        p.s2[ 1 ]     = 1.3f * i;  // phase
        p.s3[ 0 ]     = depths[ i % 5 ];
        p.s3[ 2 ]     = 0.5f * i;  // tilt
    }
    return pieces;
}

TEST_F( DebrisDraw, EveryMaterialGivesValidPremultipliedColour )
{
    SetEffectImage( Sampled( kW, kH,
                             []( float u, float v )
                             {
                                 const float a = 0.5f + 0.5f * std::sin( 9.0f * u ) * std::cos( 7.0f * v );
                                 return Texel{ a * u, a * v, a * 0.5f, a };
                             } ) );
    // Bright, saturated sprites: the glow and lighting push colour past 1.
    Image sprites = Sampled( ffglqs::kDebrisAtlasWidth, ffglqs::kDebrisAtlasHeight,
                             []( float u, float v ) {
                                 return Texel{ 1.0f, u, v, 1.0f };
                             } );
    atlasPair[ index ].Upload( sprites );

    for( const ffglqs::DebrisMaterial& m : ffglqs::kDebrisMaterials )
    {
        SCOPED_TRACE( m.label );
        SetPieces( Crowd( m ) );
        const Image reference = [ & ]
        {
            SetPieces( {} );
            Image r = Draw( m, kW, kH, 1.3f );
            SetPieces( Crowd( m ) );
            return r;
        }();
        Image out   = Draw( m, kW, kH, 1.3f );
        int changed = 0;
        for( int y = 0; y < kH; ++y )
            for( int x = 0; x < kW; ++x )
            {
                const Texel& o = out.At( x, y );
                ASSERT_TRUE( std::isfinite( o[ 0 ] ) && std::isfinite( o[ 1 ] ) && std::isfinite( o[ 2 ] ) &&
                             std::isfinite( o[ 3 ] ) )
                    << x << ", " << y;
                ASSERT_GE( o[ 3 ], 0.0f );
                ASSERT_LE( o[ 3 ], 1.0f );
                for( int c = 0; c < 3; ++c )
                {
                    ASSERT_GE( o[ c ], 0.0f ) << x << ", " << y;
                    ASSERT_LE( o[ c ], o[ 3 ] ) << x << ", " << y;
                }
                const Texel& r = reference.At( x, y );
                if( std::fabs( o[ 0 ] - r[ 0 ] ) + std::fabs( o[ 1 ] - r[ 1 ] ) + std::fabs( o[ 2 ] - r[ 2 ] ) +
                        std::fabs( o[ 3 ] - r[ 3 ] ) >
                    0.05f )
                    ++changed;
            }
        // The pieces were there to be checked.
        EXPECT_GT( changed, 40 );
    }
}

// A few pieces far apart, so that each one's outskirts can be seen on their
// own: whole and still, fast, melting, near the camera, far away.
std::array< Piece, kPieces > Loners( float size )
{
    struct Loner
    {
        float x, y, vx, vy, life, z;
    };
    const Loner loners[] = {
        { 0.2f, 0.7f, 0.0f, 0.0f, 1.0f, 0.0f },  { 0.5f, 0.7f, 1.2f, -0.8f, 0.9f, 0.0f },
        { 0.8f, 0.7f, 0.1f, 0.0f, 0.25f, 0.0f }, { 0.3f, 0.3f, 0.0f, 0.3f, 0.6f, -1.0f },
        { 0.7f, 0.3f, 0.0f, 0.0f, 0.8f, 2.5f },
    };
    std::array< Piece, kPieces > pieces{};
    int i = 0;
    for( const Loner& l : loners )
    {
        Piece& p  = pieces[ static_cast< size_t >( 7 * i + 3 ) ];
        p         = LivingPiece( l.x, l.y, size, l.life, 1.0f );
        p.s0[ 2 ] = l.vx;
        p.s0[ 3 ] = l.vy;
        p.s1[ 2 ] = 0.4f * i;                                       // angle
        p.s2[ 1 ] = ( static_cast< float >( i ) + 0.99f ) / 3.17f;  // phase: the brightest of the pieces' variety
        p.s3[ 0 ] = l.z;
        ++i;
    }
    return pieces;
}

// Bright sprites: the glow of the stars and sparks at its strongest.
void BrightSprites( DebrisRig& rig )
{
    rig.FillAtlas( { 1, 1, 1, 1 } );
}

float LargestDifference( const Image& a, const Image& b )
{
    float largest = 0.0f;
    for( size_t t = 0; t < a.texels.size(); ++t )
        for( int c = 0; c < 4; ++c )
            largest = std::max( largest, std::fabs( a.texels[ t ][ c ] - b.texels[ t ][ c ] ) );
    return largest;
}

TEST_F( DebrisDraw, NothingAPieceDrawsIsCutOffAtItsReach )
{
    // The composite with its reach test taken out draws every piece at every
    // pixel; what the reach leaves out must be less than half an 8-bit step.
    const std::string reachTest = "if (dot(dp0, dp0) > view.reach * view.reach)";
    std::string text            = ffglqs::DebrisFragmentText( ffglqs::DebrisProgram::Composite );
    const size_t at             = text.find( reachTest );
    ASSERT_NE( at, std::string::npos );
    text.replace( at, reachTest.size(), "if (false)" );
    ShaderProgram unbounded;
    ASSERT_TRUE( unbounded.Compile( ffglqs::DebrisVertexText( ffglqs::DebrisProgram::Composite ), text.c_str() ) );

    const int w = 320, h = 180;
    Image clear( kW, kH );
    SetEffectImage( clear );
    BrightSprites( *this );
    for( const ffglqs::DebrisMaterial& m : ffglqs::kDebrisMaterials )
    {
        SCOPED_TRACE( m.label );
        SetPieces( Loners( m.mSizeMax * 2.0f ) );
        // At the brightest twinkle of some stars and the dimmest of others.
        for( float ptime : { 0.6f, 1.3f } )
        {
            const Image reached = Draw( m, w, h, ptime, 1.0f / 30.0f, Visit::Living );
            const Image all     = Draw( m, w, h, ptime, 1.0f / 30.0f, Visit::Living, &unbounded );
            EXPECT_LT( LargestDifference( reached, all ) * 255.0f, 0.5f ) << "ptime " << ptime;
        }
    }
    unbounded.Release();
}

// The most pixels side by side in a row that show at least half covered.
int WidestRun( const Image& out )
{
    int widest = 0;
    for( int y = 0; y < out.h; ++y )
        for( int x = 0, run = 0; x < out.w; ++x )
        {
            run    = out.At( x, y )[ 3 ] >= 0.5f ? run + 1 : 0;
            widest = std::max( widest, run );
        }
    return widest;
}

TEST_F( DebrisDraw, FineMaterialsShowAFewPixelsAcrossAtAnyOutputSize )
{
    Image clear( kW, kH );
    SetEffectImage( clear );
    BrightSprites( *this );
    struct Size
    {
        int w, h;
    };
    const Size sizes[] = { { 320, 180 }, { 960, 540 }, { 1920, 1080 } };
    // The star at the brightest of its twinkle (its phase is 10).
    const float ptime = ( 1.5707963f + 16.0f * 3.1415927f - 50.0f ) / 14.0f;
    for( const char* material : { "Light", "Sparks", "Sand Dust" } )
        for( float z : { 0.0f, 2.5f } )
            for( const Size& size : sizes )
            {
                SCOPED_TRACE( std::string( material ) + " at depth " + std::to_string( z ) + ", " +
                              std::to_string( size.w ) + " x " + std::to_string( size.h ) );
                // The smallest piece the material makes, at rest in the middle.
                const ffglqs::DebrisMaterial& m = Material( material );
                std::array< Piece, kPieces > pieces{};
                pieces[ 0 ]         = LivingPiece( 0.5f, 0.5f, 0.4f * m.mSizeMin );
                pieces[ 0 ].s3[ 0 ] = z;
                SetPieces( pieces );
                EXPECT_GE( WidestRun( Draw( m, size.w, size.h, ptime ) ), 3 );
            }
}

TEST_F( DebrisDraw, SolidPiecesAreOpaqueWhateverTheirSprite )
{
    Image clear( kW, kH );
    SetEffectImage( clear );
    // Sprites cut from thin smoke: dark red at 30 % alpha.
    FillAtlas( { 0.3f, 0.0f, 0.0f, 0.3f } );
    struct Case
    {
        const char* material;
        float life, z;
        bool opaque;
    };
    const Case cases[] = {
        { "Solid", 1.0f, 0.0f, true },     { "Solid", 0.4f, 0.0f, true },   // late in life
        { "Solid", 1.0f, 0.8f, true },     { "Solid", 1.0f, -0.6f, true },  // out of focus, behind and in front
        { "Fragment", 1.0f, 0.0f, false },                                  // a fragment shows its sprite's alpha
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( std::string( c.material ) + ", life " + std::to_string( c.life ) + ", depth " +
                      std::to_string( c.z ) );
        std::array< Piece, kPieces > pieces{};
        pieces[ 0 ]         = LivingPiece( 0.5f, 0.5f, 0.05f, c.life );
        pieces[ 0 ].s3[ 0 ] = c.z;
        SetPieces( pieces );
        const float alpha = Draw( Material( c.material ), kW, kH ).At( kW / 2, kH / 2 )[ 3 ];
        if( c.opaque )
            EXPECT_GT( alpha, 0.99f );
        else
            EXPECT_LT( alpha, 0.5f );
    }
}

// Pieces in every state over a half-transparent effect, some on the floor.
std::array< Piece, kPieces > Settled( const ffglqs::DebrisMaterial& m )
{
    std::array< Piece, kPieces > pieces = Crowd( m );
    for( int i = 0; i < kPieces; i += 3 )
    {
        pieces[ i ].s0[ 1 ] = 0.03f + 0.5f * pieces[ i ].Size() + 0.01f * ( i % 7 );
        pieces[ i ].s0[ 3 ] = 0.0f;
    }
    for( int i = 1; i < kPieces; i += 11 )
        pieces[ i ].s1[ 0 ] = 0.0f;  // dead
    return pieces;
}

TEST_F( DebrisDraw, TileListsDrawTheSamePictureAsVisitingEveryPiece )
{
    SetEffectImage( Sampled( kW, kH,
                             []( float u, float v )
                             {
                                 const float a =
                                     std::clamp( 1.5f - 4.0f * std::hypot( u - 0.5f, v - 0.5f ), 0.0f, 1.0f );
                                 return Texel{ a * 0.8f, a * 0.4f, a * v, a };
                             } ) );
    atlasPair[ index ].Upload( Sampled( ffglqs::kDebrisAtlasWidth, ffglqs::kDebrisAtlasHeight,
                                        []( float u, float v ) {
                                            return Texel{ 1.0f, u, v, 1.0f };
                                        } ) );
    struct Size
    {
        int w, h;
    };
    // Whole tiles, and an odd size whose last column and row of tiles are
    // cut short.
    const Size sizes[] = { { 160, 96 }, { 101, 67 } };
    for( const ffglqs::DebrisMaterial& m : ffglqs::kDebrisMaterials )
        for( const auto& pieces : { Crowd( m ), Settled( m ), Loners( 0.12f ) } )
        {
            SCOPED_TRACE( m.label );
            SetPieces( pieces );
            for( const Size& size : sizes )
            {
                const Image listed = Draw( m, size.w, size.h, 1.3f, 1.0f / 30.0f, Visit::TileLists );
                const Image every  = Draw( m, size.w, size.h, 1.3f, 1.0f / 30.0f, Visit::EveryPiece );
                int differing      = 0;
                for( size_t t = 0; t < listed.texels.size(); ++t )
                    differing += listed.texels[ t ] == every.texels[ t ] ? 0 : 1;
                EXPECT_EQ( differing, 0 )
                    << size.w << " x " << size.h << ", largest difference " << LargestDifference( listed, every );
            }
        }
}

TEST_F( DebrisDraw, ATileListsThePiecesThatMayShowInItOnly )
{
    const int w = 320, h = 176;
    const int columns = w / kTileSize;
    auto listed       = []( const TileList& list, int piece )
    {
        return ( list[ piece / 32 ] >> ( piece % 32 ) & 1u ) != 0;
    };
    // Tiles whose list names the piece.
    auto tilesOf = [ & ]( const std::vector< TileList >& lists, int piece )
    {
        std::vector< std::pair< int, int > > found;
        for( size_t t = 0; t < lists.size(); ++t )
            if( listed( lists[ t ], piece ) )
                found.emplace_back( static_cast< int >( t ) % columns, static_cast< int >( t ) / columns );
        return found;
    };
    auto tileAt = []( float u, float v, int pixelsW, int pixelsH )
    {
        return std::make_pair( static_cast< int >( u * pixelsW ) / kTileSize,
                               static_cast< int >( v * pixelsH ) / kTileSize );
    };

    std::array< Piece, kPieces > pieces{};
    pieces[ 5 ]  = LivingPiece( 0.3f, 0.6f, 0.04f );
    pieces[ 40 ] = LivingPiece( 0.7f, 0.6f, 0.04f, 0.0f );  // dead
    pieces[ 77 ] = LivingPiece( 0.75f, 0.07f, 0.02f );      // just above the floor
    SetPieces( pieces );

    struct Case
    {
        const char* material;
        int most;  // tiles that may list the piece in the middle
    };
    const Case cases[] = { { "Solid", 4 }, { "Light", 20 } };
    std::vector< size_t > counts;
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.material );
        const std::vector< TileList > lists = TileLists( Material( c.material ), w, h );
        ASSERT_EQ( lists.size(), static_cast< size_t >( columns * ( h / kTileSize ) ) );
        const auto middle = tilesOf( lists, 5 );
        EXPECT_NE( std::find( middle.begin(), middle.end(), tileAt( 0.3f, 0.6f, w, h ) ), middle.end() );
        EXPECT_LE( middle.size(), static_cast< size_t >( c.most * c.most ) );
        counts.push_back( middle.size() );
        // The low piece's shadow spreads along the floor.
        const auto low = tilesOf( lists, 77 );
        EXPECT_NE( std::find( low.begin(), low.end(), tileAt( 0.75f, 0.07f, w, h ) ), low.end() );
        EXPECT_GT( std::count_if( low.begin(), low.end(), []( const auto& tile ) { return tile.second == 0; } ), 1 );
        // Dead and unused pieces are listed nowhere.
        for( size_t t = 0; t < lists.size(); ++t )
            for( int piece = 0; piece < kPieces; ++piece )
                ASSERT_TRUE( piece == 5 || piece == 77 || !listed( lists[ t ], piece ) )
                    << "tile " << t << " piece " << piece;
    }
    // The star's glow reaches further than the solid piece of the same size.
    EXPECT_GT( counts[ 1 ], counts[ 0 ] );
}

// The block quads read one list per block: it must name exactly the pieces
// its tiles name, or a piece would be cut off at a block's edge (or a block
// drawn for nothing). Sizes whose tiles and blocks do not divide evenly.
TEST_F( DebrisDraw, ABlockListsThePiecesItsTilesList )
{
    SetPieces( Loners( 0.03f ) );
    struct Size
    {
        int w, h;
    };
    for( const Size size : { Size{ 333, 187 }, Size{ 640, 360 } } )
        for( const char* material : { "Solid", "Light" } )
        {
            SCOPED_TRACE( std::string( material ) + " at " + std::to_string( size.w ) + " x " +
                          std::to_string( size.h ) );
            const std::vector< TileList > tiles  = TileLists( Material( material ), size.w, size.h );
            const std::vector< TileList > blocks = BlockLists( Material( material ), size.w, size.h );
            const int columns                    = ( size.w + kTileSize - 1 ) / kTileSize;
            const int across                     = ( columns + kBlockTiles - 1 ) / kBlockTiles;
            std::vector< TileList > unions( blocks.size(), TileList{} );
            for( size_t t = 0; t < tiles.size(); ++t )
            {
                const int x = static_cast< int >( t ) % columns, y = static_cast< int >( t ) / columns;
                TileList& u = unions.at( static_cast< size_t >( y / kBlockTiles * across + x / kBlockTiles ) );
                for( size_t word = 0; word < 3; ++word )
                    u[ word ] |= tiles[ t ][ word ];
            }
            int listing = 0;
            for( size_t b = 0; b < blocks.size(); ++b )
            {
                listing += ( blocks[ b ][ 0 ] | blocks[ b ][ 1 ] | blocks[ b ][ 2 ] ) != 0 ? 1 : 0;
                for( size_t word = 0; word < 3; ++word )
                    EXPECT_EQ( blocks[ b ][ word ], unions[ b ][ word ] ) << "block " << b << ", word " << word;
            }
            EXPECT_GT( listing, 0 );
            EXPECT_LT( listing, static_cast< int >( blocks.size() ) );
        }
}

}  // namespace
}  // namespace debristest
