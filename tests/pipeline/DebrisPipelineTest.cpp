// Debris inside the whole frame: when it runs and which targets it uses, the
// material row "Material" selects, pieces born on a moving figure and none on
// a still one, the floor, valid output for every material, GL hygiene, and a
// debris program that does not compile.

#include <cmath>
#include <cstdio>

#include "PipelineHarness.h"
#include "pipeline/debris_materials.h"

namespace ffglqs
{
namespace
{

using headless::HostFramebuffer;
using headless::InputTexture;

constexpr int kW = 160;
constexpr int kH = 90;

// The same, but too faint for pieces to break off (alpha below 0.6).
const char* const kFaintCopy = R"(
void main()
{
    fragColor = srcPM( i_uv / maxUV ) * 0.55;
}
)";

class DebrisEffect : public FXBase
{
public:
    DebrisEffect( const char* glsl, int autoRow ) { SetupEffect( glsl, false, autoRow, 0 ); }
};

struct PieceState
{
    float x, y, vx, vy, life, gravity, size;
    bool spawned;
};

std::vector< PieceState > ReadPieces( const FXBase& fx )
{
    std::vector< float > s[ 4 ];
    for( int k = 0; k < 4; ++k )
        s[ k ] = headless::ReadTextureRGBA32F( FXBaseProbe::DebrisState( fx, k ).ColourTexture(), 96, 1 );
    std::vector< PieceState > pieces( 96 );
    for( size_t i = 0; i < 96; ++i )
        pieces[ i ] = { s[ 0 ][ 4 * i ], s[ 0 ][ 4 * i + 1 ], s[ 0 ][ 4 * i + 2 ], s[ 0 ][ 4 * i + 3 ],
                        s[ 1 ][ 4 * i ], s[ 1 ][ 4 * i + 1 ], s[ 2 ][ 4 * i ],     s[ 2 ][ 4 * i + 2 ] > 0.5f };
    return pieces;
}

int CountLiving( const std::vector< PieceState >& pieces )
{
    int n = 0;
    for( const PieceState& p : pieces )
        n += p.life > 0.0f ? 1 : 0;
    return n;
}

// A figure: a disc of radius 20 pixels that sweeps right at `speed` pixels a
// frame from x = 30 (or stands there).
float DiscX( int frame, float speed )
{
    return 30.0f + speed * static_cast< float >( frame );
}

class DebrisPipeline : public PipelineTest
{
protected:
    // Runs frames of the disc at `rate` frames a second, starting at frame
    // `first`; the disc moves for the frames below `moveUntil`. The whole
    // frame pipeline is slow on a software rasteriser, so the tests keep
    // their frame counts small.
    void RunDisc( FXBase& fx, HostFramebuffer& out, int first, int count, float speed, int moveUntil = 1 << 30,
                  double rate = 60.0 )
    {
        for( int f = first; f < first + count; ++f )
        {
            const float x = DiscX( std::min( f, moveUntil ), speed );
            input->Upload( DiscPicture( kW, kH, x, 45.0f, 20.0f, 0.9f, 0.5f, 0.2f ) );
            ASSERT_EQ( Frame( fx, input.get(), out, f / rate ), FF_RESULT_SUCCESS ) << "frame " << f;
        }
    }

    void SetUp() override
    {
        PipelineTest::SetUp();
        input = std::make_unique< InputTexture >( kW, kH, UniformPicture( kW, kH, 0, 0, 0, 0 ) );
    }
    void TearDown() override
    {
        input.reset();
        PipelineTest::TearDown();
    }

    std::unique_ptr< InputTexture > input;
};

TEST( DebrisMaterialRow, OptionsPickRowsAndAutoPicksTheEffectsRow )
{
    struct Case
    {
        float option;
        int autoRow;
        int row;
    };
    const Case cases[] = {
        { 1.0f, 5, 5 },  // "Auto" with this effect's row
        { 1.0f, 0, 0 },  { 2.0f, 5, 0 },  { 3.0f, 5, 1 }, { 6.0f, 5, 4 },
        { 7.0f, 0, 5 },  { 11.0f, 5, 9 }, { 2.4f, 5, 0 },  // rounded
        { 12.0f, 5, 9 },                                   // limited to the table
        { 1.0f, -3, 0 }, { 1.0f, 12, 9 },
    };
    for( const Case& c : cases )
        EXPECT_EQ( DebrisMaterialRow( c.option, c.autoRow ), c.row ) << "option " << c.option << " auto " << c.autoRow;
    EXPECT_STREQ( kDebrisMaterials[ DebrisMaterialRow( 1.0f, 5 ) ].label, "Gas Fire" );
    // Options 2..11 are the rows in the order of the option labels.
    const char* const labels[] = { "Fragment", "Solid", "Leaf Paper", "Water",     "Viscous",
                                   "Gas Fire", "Light", "Sparks",     "Sand Dust", "Digital" };
    for( int option = 2; option <= 11; ++option )
        EXPECT_STREQ( kDebrisMaterials[ DebrisMaterialRow( static_cast< float >( option ), 5 ) ].label,
                      labels[ option - 2 ] );
}

TEST_F( DebrisPipeline, DebrisRunsOnlyWithAMaterialAndAnAmount )
{
    struct Case
    {
        float material, debris;
        bool runs;
    };
    const Case cases[] = {
        { 0.0f, 0.35f, false },  // "None" whatever the amount
        { 2.0f, 0.0f, false },  { 2.0f, 0.001f, false }, { 2.0f, 0.002f, true }, { 1.0f, 0.35f, true },
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( "Material " + std::to_string( c.material ) + " Debris " + std::to_string( c.debris ) );
        DebrisEffect fx( kCopyInput, 5 );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Material", c.material );
        SetParameter( fx, "Debris", c.debris );
        const size_t pooled = SharedTargetCount();
        HostFramebuffer out( kW, kH );
        RunDisc( fx, out, 0, 1, 0.0f );
        EXPECT_EQ( FXBaseProbe::DebrisFrames( fx ) > 0, c.runs );
        // The targets are made in the first frame either way, so that
        // switching debris on later allocates nothing.
        EXPECT_TRUE( FXBaseProbe::DebrisOffscreen( fx ).IsHeld() );
        EXPECT_TRUE( FXBaseProbe::DebrisState( fx, 0 ).IsCreated() );
        EXPECT_TRUE( FXBaseProbe::DebrisAtlas( fx ).IsCreated() );
        EXPECT_EQ( SharedTargetCount(), pooled + 1u );
        // Nothing lives on a still figure, so either way the host sees the
        // effect image.
        std::vector< uint8_t > px = out.Read();
        EXPECT_NEAR( At( px, kW, 30, 45, 0 ), 230, 2 );
        EXPECT_NEAR( At( px, kW, 30, 45, 3 ), 255, 1 );
        EXPECT_EQ( At( px, kW, 100, 80, 3 ), 0 );
        Release( fx );
        EXPECT_EQ( SharedTargetCount(), pooled );
    }
}

TEST_F( DebrisPipeline, ScaledRenderingFeedsDebrisTheSmallImageAndTheHostGetsItAllAtFullSize )
{
    DebrisEffect fx( kCopyInput, 5 );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Material", 2.0f );
    SetParameter( fx, "Debris", 0.35f );
    SetParameter( fx, "Render_Scale", 3.0f );  // "50%"
    HostFramebuffer out( kW, kH );
    RunDisc( fx, out, 0, 1, 0.0f );
    EXPECT_EQ( FXBaseProbe::DebrisOffscreen( fx ).Width(), kW / 2 );
    EXPECT_EQ( FXBaseProbe::DebrisOffscreen( fx ).Height(), kH / 2 );
    EXPECT_FALSE( FXBaseProbe::ScaledOffscreen( fx ).IsHeld() );
    std::vector< uint8_t > px = out.Read();
    EXPECT_NEAR( At( px, kW, 30, 45, 0 ), 230, 3 );
    EXPECT_NEAR( At( px, kW, 30, 45, 3 ), 255, 2 );
    EXPECT_NEAR( At( px, kW, 45, 45, 3 ), 255, 2 );  // the disc's right part
    EXPECT_EQ( At( px, kW, 150, 80, 3 ), 0 );
    Release( fx );
}

TEST_F( DebrisPipeline, NoGLObjectIsMadeOnceDebrisIsRunning )
{
    DebrisEffect fx( kCopyInput, 5 );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Material", 2.0f );
    SetParameter( fx, "Debris", 1.0f );
    HostFramebuffer out( kW, kH );
    RunDisc( fx, out, 0, 2, 3.0f );
    const std::vector< uint32_t > names = FXBaseProbe::OwnedObjectNames( fx );
    const NameMarkers markers           = MarkNextNames();
    RunDisc( fx, out, 2, 3, 3.0f );
    EXPECT_EQ( FXBaseProbe::OwnedObjectNames( fx ), names );
    ExpectNothingMadeSince( markers );
    Release( fx );
}

TEST_F( DebrisPipeline, PiecesBreakOffAMovingFigureNearItsOutlineOnly )
{
    struct Case
    {
        const char* name;
        const char* glsl;
        float speed;
        bool born;
    };
    const Case cases[] = {
        { "moving", kCopyInput, 3.0f, true },
        { "still", kCopyInput, 0.0f, false },
        { "moving but faint", kFaintCopy, 3.0f, false },
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( c.name );
        DebrisEffect fx( c.glsl, 5 );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Material", 2.0f );  // "Fragment"
        SetParameter( fx, "Debris", 1.0f );
        HostFramebuffer out( kW, kH );
        int born = 0;
        for( int f = 0; f < 8; ++f )
        {
            RunDisc( fx, out, f, 1, c.speed );
            for( const PieceState& p : ReadPieces( fx ) )
            {
                if( !p.spawned )
                    continue;
                ++born;
                const float d = std::hypot( p.x * kW - DiscX( f, c.speed ), p.y * kH - 45.0f );
                EXPECT_NEAR( d, 20.0f, 12.0f ) << "frame " << f;
            }
        }
        if( c.born )
        {
            EXPECT_GT( born, 5 );
        }
        else
        {
            EXPECT_EQ( born, 0 );
            EXPECT_EQ( CountLiving( ReadPieces( fx ) ), 0 );
        }
        Release( fx );
    }
}

TEST_F( DebrisPipeline, MaterialOptionSetsHowPiecesAreBorn )
{
    struct Case
    {
        float option;
        int autoRow;
        float gravityLo, gravityHi;
    };
    const Case cases[] = {
        { 1.0f, 5, -1.08f, -0.72f },  // "Auto" = "Gas Fire" for this effect: rises
        { 2.0f, 5, 0.02f, 0.14f },    // "Fragment": a gentle fall
    };
    for( const Case& c : cases )
    {
        SCOPED_TRACE( "option " + std::to_string( c.option ) + " auto row " + std::to_string( c.autoRow ) );
        DebrisEffect fx( kCopyInput, c.autoRow );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Material", c.option );
        SetParameter( fx, "Debris", 1.0f );
        HostFramebuffer out( kW, kH );
        RunDisc( fx, out, 0, 8, 3.0f );
        int living = 0;
        for( const PieceState& p : ReadPieces( fx ) )
        {
            if( p.life <= 0.0f )
                continue;
            ++living;
            EXPECT_GE( p.gravity, c.gravityLo - 1e-4f );
            EXPECT_LE( p.gravity, c.gravityHi + 1e-4f );
        }
        EXPECT_GT( living, 3 );
        Release( fx );
    }
}

TEST_F( DebrisPipeline, SolidPiecesFallOntoTheGround )
{
    DebrisEffect fx( kCopyInput, 5 );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Material", 3.0f );  // "Solid"
    SetParameter( fx, "Debris", 1.0f );
    HostFramebuffer out( kW, kH );
    // At 15 frames a second: the figure sweeps for half a second and stands
    // still for 0.7 s while the pieces come down.
    RunDisc( fx, out, 0, 18, 12.0f, 8, 15.0 );
    int onFloor = 0, living = 0;
    for( const PieceState& p : ReadPieces( fx ) )
    {
        if( p.life <= 0.0f )
            continue;
        ++living;
        // The floor is 0.03 above the frame's bottom, touched by the
        // piece's lower edge; nothing sinks through it.
        const float floorY = 0.03f + 0.5f * p.size;
        EXPECT_GE( p.y, floorY - 1e-4f );
        if( std::fabs( p.y - floorY ) < 1e-4f )
        {
            ++onFloor;
            EXPECT_GE( p.vy, 0.0f );
        }
    }
    EXPECT_GT( living, 5 );
    EXPECT_GT( onFloor, 0 );
    Release( fx );
}

TEST_F( DebrisPipeline, EveryMaterialDrawsValidPremultipliedOutput )
{
    DebrisEffect fx( kCopyInput, 5 );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Debris", 1.0f );
    SetParameter( fx, "Material", 2.0f );
    HostFramebuffer out( kW, kH );
    RunDisc( fx, out, 0, 6, 3.0f );
    // Then one frame of each material over the pieces already flying.
    for( int option = 2; option <= 11; ++option )
    {
        SCOPED_TRACE( kDebrisMaterials[ option - 2 ].label );
        const int frame = 4 + option;
        SetParameter( fx, "Material", static_cast< float >( option ) );
        RunDisc( fx, out, frame, 1, 3.0f );
        ASSERT_GT( CountLiving( ReadPieces( fx ) ), 0 );
        std::vector< uint8_t > px = out.Read();
        // Away from the disc the effect is transparent: whatever shows there
        // is debris (or its glow or shadow).
        int drawn = 0;
        for( int y = 0; y < kH; ++y )
            for( int x = 0; x < kW; ++x )
            {
                const int a = At( px, kW, x, y, 3 );
                for( int ch = 0; ch < 3; ++ch )
                    ASSERT_LE( At( px, kW, x, y, ch ), a ) << x << ", " << y;
                const float d = std::hypot( x + 0.5f - DiscX( frame, 3.0f ), y + 0.5f - 45.0f );
                if( d > 22.0f && a > 0 )
                    ++drawn;
            }
        EXPECT_GT( drawn, 0 );
    }
    Release( fx );
}

TEST_F( DebrisPipeline, ADebrisProgramThatDoesNotCompileTurnsDebrisOffUntilRelease )
{
    for( int program = 0; program < kDebrisProgramCount; ++program )
    {
        SCOPED_TRACE( "program " + std::to_string( program ) );
        DebrisEffect fx( kCopyInput, 5 );
        FXBaseProbe::SetDebrisFragmentText(
            fx, static_cast< DebrisProgram >( program ),
            "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = broken; }\n" );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Material", 2.0f );
        SetParameter( fx, "Debris", 1.0f );
        HostFramebuffer out( kW, kH );
        RunDisc( fx, out, 0, 2, 3.0f );
        ForgiveCompileErrors( "broken" );
        EXPECT_TRUE( FXBaseProbe::DebrisCompileFailed( fx ) );
        EXPECT_FALSE( FXBaseProbe::DebrisProgramsReady( fx ) );
        EXPECT_FALSE( FXBaseProbe::DebrisOffscreen( fx ).IsHeld() );
        // The frame went straight to the host.
        std::vector< uint8_t > px = out.Read();
        EXPECT_NEAR( At( px, kW, static_cast< int >( DiscX( 1, 3.0f ) ), 45, 0 ), 230, 2 );
        EXPECT_EQ( At( px, kW, 150, 80, 3 ), 0 );

        // A new GL life tries again; with the program mended debris runs.
        Release( fx );
        EXPECT_FALSE( FXBaseProbe::DebrisCompileFailed( fx ) );
        FXBaseProbe::SetDebrisFragmentText( fx, static_cast< DebrisProgram >( program ), nullptr );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        RunDisc( fx, out, 2, 1, 3.0f );
        EXPECT_TRUE( FXBaseProbe::DebrisProgramsReady( fx ) );
        EXPECT_TRUE( FXBaseProbe::DebrisOffscreen( fx ).IsHeld() );
        Release( fx );
    }
}

}  // namespace
}  // namespace ffglqs
