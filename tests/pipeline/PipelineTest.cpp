// The frame pipeline on llvmpipe through small test effects: input check,
// render scale and the shared offscreen, time and beat inputs, the mask
// field and the stabilisation, the state and echo memory, GL hygiene.

#include <algorithm>
#include <cmath>
#include <limits>

#include "PipelineHarness.h"

namespace ffglqs
{
namespace
{

using headless::HostFramebuffer;
using headless::InputTexture;

// 64 x 36 scales without rounding to 48 x 27 and 32 x 18, the sizes the scale, state and echo
// tests expect, and its 16:9 shape gives the 480 x 270 mask field.
constexpr int kW = 64;
constexpr int kH = 36;

TestEffectConfig Plain()
{
    TestEffectConfig c;
    c.glsl = kCopyInput;
    return c;
}

// The output is cleared to a known colour, then one frame without input and five with unusable
// records must all fail. The pixels are read once at the end, so a draw by any of the failed
// frames would show.
TEST_F( PipelineTest, FrameWithoutInputFailsAndLeavesHostFramebufferUntouched )
{
    TestEffect fx( Plain() );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    HostFramebuffer out( kW, kH );
    out.Clear( 0.2f, 0.4f, 0.6f, 1.0f );
    EXPECT_EQ( Frame( fx, nullptr, out, 0.0 ), FF_RESULT_FAILURE );

    // Records without a usable picture: no allocated size, or none of it
    // used (which would put no number into every division by maxUV).
    struct Record
    {
        // width and height are the used part of the texture, hardwareWidth and hardwareHeight its
        // allocated size.
        uint32_t width, height, hardwareWidth, hardwareHeight;
    } unusable[] = {
        { kW, kH, 0, kH }, { kW, kH, kW, 0 }, { 0, kH, kW, kH }, { kW, 0, kW, kH }, { 0, 0, kW, kH },
    };
    // The texture itself is sound and stays the same; just the sizes in its record change, so a
    // failure can be put down to them.
    InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
    for( const Record& r : unusable )
    {
        in.record.width          = r.width;
        in.record.height         = r.height;
        in.record.hardwareWidth  = r.hardwareWidth;
        in.record.hardwareHeight = r.hardwareHeight;
        EXPECT_EQ( Frame( fx, &in, out, 0.1 ), FF_RESULT_FAILURE )
            << r.width << "x" << r.height << " in " << r.hardwareWidth << "x" << r.hardwareHeight;
    }

    std::vector< uint8_t > px = out.Read();
    // The clear colour in bytes: 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153. ASSERT stops at the
    // first wrong pixel instead of reporting thousands.
    for( size_t i = 0; i < px.size(); i += 4 )
    {
        ASSERT_EQ( px[ i + 0 ], 51 );
        ASSERT_EQ( px[ i + 1 ], 102 );
        ASSERT_EQ( px[ i + 2 ], 153 );
        ASSERT_EQ( px[ i + 3 ], 255 );
    }
    Release( fx );
}

TEST_F( PipelineTest, CopyEffectPassesInputThrough )
{
    TestEffect fx( Plain() );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    // Picture in the lower-left of a larger allocation: maxUV must apply.
    InputTexture in( kW, kH, DiscPicture( kW, kH, 32, 18, 10, 0.8f, 0.4f, 0.2f ), 128, 64 );
    // The used part is 64 of 128 by 36 of 64, so maxUV is (0.5, 0.5625) and differs on the two
    // axes.
    HostFramebuffer out( kW, kH );
    for( int f = 0; f < 3; ++f )
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0 ), FF_RESULT_SUCCESS );
    std::vector< uint8_t > px = out.Read();
    // The centre of the disc is opaque, so its red is 0.8 x 255 = 204. Pixel (2, 2) lies more than
    // 30 pixels from the centre of a disc of radius 10 and has to stay transparent.
    EXPECT_NEAR( At( px, kW, 32, 18, 0 ), 204, 2 );
    EXPECT_NEAR( At( px, kW, 32, 18, 3 ), 255, 1 );
    EXPECT_EQ( At( px, kW, 2, 2, 3 ), 0 );
    Release( fx );
}

// Left half red, resolution in green and blue: shows both the size the main
// program saw and that the host got the whole picture back.
const char* const kResolutionProbe = R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    fragColor = vec4( uv.x < 0.5 ? 1.0 : 0.0, resolution.x / 255.0, resolution.y / 255.0, 1.0 );
}
)";

// The probe writes the resolution it was given as a colour: 48 / 255 comes back as the byte 48.
// The read-back thus tells the size the main program drew at, while the red edge tells whether the
// blit filled the host's framebuffer.
TEST_F( PipelineTest, RenderScaleDrawsScaledAndBlitsUp )
{
    struct Case
    {
        const char* what;
        float option;
        int seenW, seenH;
    } cases[] = {
        { "Full", 1.0f, 64, 36 },
        { "75%", 2.0f, 48, 27 },
        { "50%", 3.0f, 32, 18 },
    };
    for( const Case& c : cases )
    {
        TestEffectConfig config = Plain();
        config.glsl             = kResolutionProbe;
        TestEffect fx( config );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Render_Scale", c.option );
        InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
        HostFramebuffer out( kW, kH );
        ASSERT_EQ( Frame( fx, &in, out, 0.0 ), FF_RESULT_SUCCESS );
        std::vector< uint8_t > px = out.Read();
        // Rows near the bottom, in the middle and near the top, on both sides of the red edge: a
        // picture left at its scaled size in one corner would miss some of these points.
        for( int y : { 1, 18, 34 } )
        {
            EXPECT_EQ( At( px, kW, 4, y, 0 ), 255 ) << c.what;
            EXPECT_EQ( At( px, kW, 60, y, 0 ), 0 ) << c.what;
            EXPECT_EQ( At( px, kW, 4, y, 1 ), c.seenW ) << c.what;
            EXPECT_EQ( At( px, kW, 60, y, 2 ), c.seenH ) << c.what;
        }
        // At full scale the effect draws without the scaled offscreen, whose size then stays the
        // empty TargetSize.
        EXPECT_EQ( FXBaseProbe::ScaledOffscreenSize( fx ),
                   ( c.option == 1.0f ? TargetSize{} : TargetSize{ c.seenW, c.seenH } ) )
            << c.what;
        Release( fx );
    }
}

// Half of a 1 x 1 viewport would round to nothing, so the main program has to see a floor of 16 x
// 16, and the blit still has to deliver the one host pixel.
TEST_F( PipelineTest, TinyViewportRendersAtLeastSixteenPixels )
{
    TestEffectConfig config = Plain();
    config.glsl             = kResolutionProbe;
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, 1, 1 ) );
    SetParameter( fx, "Render_Scale", 3.0f );
    InputTexture in( 1, 1, UniformPicture( 1, 1, 1, 1, 1, 1 ) );
    HostFramebuffer out( 1, 1 );
    ASSERT_EQ( Frame( fx, &in, out, 0.0 ), FF_RESULT_SUCCESS );
    std::vector< uint8_t > px = out.Read();
    // The output is a single pixel, so bytes 1 and 2 are its green and blue, where the probe puts
    // the width and height.
    EXPECT_EQ( px[ 1 ], 16 );
    EXPECT_EQ( px[ 2 ], 16 );
    // The viewport is square, and so is the field: 480 on both sides, against 480 x 270 for a 64 x
    // 36 viewport.
    EXPECT_EQ( FXBaseProbe::FieldSize( fx ), ( TargetSize{ 480, 480 } ) );
    Release( fx );
}

TEST_F( PipelineTest, AVariantThatDoesNotCompileFailsGLSetUpAndLeavesNothing )
{
    // State enabled but no fxState: the state variant cannot compile.
    TestEffectConfig config = Plain();
    config.state            = true;
    TestEffect fx( config );
    EXPECT_FALSE( Acquire( fx, kW, kH ) );
    // The compiler's own error messages are expected here; any other
    // complaint of the guard (bindings, viewport) is not.
    std::string line;
    // The added newline ends the last line even when failures has none, so that no line escapes
    // the check in the loop.
    for( char ch : failures + "\n" )
    {
        if( ch != '\n' )
        {
            line += ch;
            continue;
        }
        if( !line.empty() )
        {
            EXPECT_NE( line.find( "GL debug error" ), std::string::npos ) << line;
        }
        line.clear();
    }
    // TearDown expects failures to be empty, so the messages accepted above have to be removed
    // here.
    failures.clear();
    // One failed variant must undo the whole set-up: programs that did compile may not be left
    // behind either.
    EXPECT_FALSE( FXBaseProbe::AnyProgramReady( fx ) );
    EXPECT_FALSE( fx.program.IsReady() );
}

TEST_F( PipelineTest, InstancesOfOneSizeShareTheScaledOffscreen )
{
    // Targets are counted relative to this start, so the test doesn't depend on what the process
    // already holds.
    const size_t before = SharedTargetCount();
    TestEffect a( Plain() ), b( Plain() ), other( Plain() );
    ASSERT_TRUE( Acquire( a, kW, kH ) );
    ASSERT_TRUE( Acquire( b, kW, kH ) );
    ASSERT_TRUE( Acquire( other, 2 * kW, 2 * kH ) );
    for( FXBase* fx : { &a, &b, &other } )
        SetParameter( *fx, "Render_Scale", 3.0f );

    InputTexture in( kW, kH, UniformPicture( kW, kH, 0.2f, 0.6f, 0.8f, 1 ) );
    HostFramebuffer out( kW, kH ), bigOut( 2 * kW, 2 * kH );
    ASSERT_EQ( Frame( a, &in, out, 0.0 ), FF_RESULT_SUCCESS );
    ASSERT_EQ( Frame( b, &in, out, 0.0 ), FF_RESULT_SUCCESS );
    ASSERT_EQ( Frame( other, &in, bigOut, 0.0 ), FF_RESULT_SUCCESS );
    // Three instances, two new targets: a and b both draw at 32 x 18 and share one, while other
    // draws its 128 x 72 output at 64 x 36.
    EXPECT_EQ( SharedTargetCount(), before + 2 );
    EXPECT_EQ( FXBaseProbe::ScaledOffscreen( a ).FramebufferId(), FXBaseProbe::ScaledOffscreen( b ).FramebufferId() );
    EXPECT_NE( FXBaseProbe::ScaledOffscreen( a ).FramebufferId(),
               FXBaseProbe::ScaledOffscreen( other ).FramebufferId() );

    // Releasing one keeps the other's target alive and drawing.
    Release( a );
    EXPECT_EQ( SharedTargetCount(), before + 2 );
    // Clearing the output makes sure that the pixels read below come from b's new frame and not
    // from the one before a was released.
    out.Clear( 0, 0, 0, 0 );
    ASSERT_EQ( Frame( b, &in, out, 1.0 / 60.0 ), FF_RESULT_SUCCESS );
    std::vector< uint8_t > px = out.Read();
    // Green 0.6 x 255 = 153.
    EXPECT_NEAR( At( px, kW, 32, 18, 1 ), 153, 2 );
    EXPECT_EQ( At( px, kW, 32, 18, 3 ), 255 );

    // A new size moves the instance to another entry. The old one stays:
    // it is also the debris offscreen each instance made in its first
    // frame, at that frame's size, while debris is off.
    SetParameter( b, "Render_Scale", 2.0f );
    ASSERT_EQ( Frame( b, &in, out, 2.0 / 60.0 ), FF_RESULT_SUCCESS );
    EXPECT_EQ( FXBaseProbe::ScaledOffscreen( b ).Width(), 48 );
    EXPECT_EQ( FXBaseProbe::DebrisOffscreen( b ).Width(), kW / 2 );
    // The third target is b's 48 x 27. The 32 x 18 one remains in use as b's debris offscreen, and
    // the 64 x 36 one belongs to other.
    EXPECT_EQ( SharedTargetCount(), before + 3 );

    Release( b );
    Release( other );
    // The last user's release frees a shared target, so the count has to return exactly to its
    // start; a higher number means a leaked reference.
    EXPECT_EQ( SharedTargetCount(), before );
}

// The step between two frames is held within 1/240 to 1/15 s, and a first frame or a time that
// stands still or goes back counts as 1/60 s. For example, 5.0 to 5.5 is 0.5 s and becomes 1/15,
// while 5.0 to 5.001 is raised to 1/240.
TEST_F( PipelineTest, FrameStepFollowsHostTime )
{
    struct Case
    {
        const char* what;
        double first, second;
        float expected;
    } cases[] = {
        { "time not advancing", 5.0, 5.0, 1.0f / 60.0f },
        { "time going back", 5.0, 4.0, 1.0f / 60.0f },
        { "long step clamped", 5.0, 5.5, 1.0f / 15.0f },
        { "short step clamped", 5.0, 5.001, 1.0f / 240.0f },
        { "ordinary step", 5.0, 5.02, 0.02f },
    };
    for( const Case& c : cases )
    {
        // Each case needs a new effect, as its first frame must have no earlier host time to
        // measure from.
        TestEffect fx( Plain() );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
        HostFramebuffer out( kW, kH );
        ASSERT_EQ( Frame( fx, &in, out, c.first ), FF_RESULT_SUCCESS );
        EXPECT_FLOAT_EQ( FXBaseProbe::FrameDt( fx ), 1.0f / 60.0f ) << "first frame";
        ASSERT_EQ( Frame( fx, &in, out, c.second ), FF_RESULT_SUCCESS );
        EXPECT_NEAR( FXBaseProbe::FrameDt( fx ), c.expected, 1e-6 ) << c.what;
        Release( fx );
    }
}

// The clock is written raw into the float targets of the pre and state passes. The main pass has
// bytes to write to, so it splits the clock: whole bars in quarters go to red, the part of a bar
// to green.
const char* const kBeatProbe = R"(
vec4 fxPre( vec2 uv ) { return vec4( beatClock ); }
vec4 fxState( vec2 uv ) { return vec4( beatClock ); }
void main()
{
    fragColor = vec4( floor( beatClock ) / 4.0, fract( beatClock ), 0.0, 1.0 );
}
)";

TEST_F( PipelineTest, BeatClockCountsBarsInPreStateAndMain )
{
    TestEffectConfig config = Plain();
    config.glsl             = kBeatProbe;
    config.pre              = true;
    config.state            = true;
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
    HostFramebuffer out( kW, kH );
    // The host sends just a phase within the bar. The fall from 0.97 to 0.02 has to be read as a
    // new bar, which takes the clock to 1.02 instead of back to 0.02.
    const float phases[] = { 0.5f, 0.97f, 0.02f };
    for( int f = 0; f < 3; ++f )
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0, phases[ f ] ), FF_RESULT_SUCCESS );

    std::vector< float > pre   = ReadFloat( FXBaseProbe::PreTarget( fx ) );
    std::vector< float > state = ReadFloat( FXBaseProbe::State( fx ) );
    EXPECT_NEAR( pre[ 0 ], 1.02f, 2e-3 );
    EXPECT_NEAR( state[ 0 ], 1.02f, 2e-3 );
    std::vector< uint8_t > px = out.Read();
    // 1 / 4 x 255 = 63.75 rounds to 64, and 0.02 x 255 = 5.1 to 5.
    EXPECT_EQ( At( px, kW, 10, 10, 0 ), 64 );  // one bar
    EXPECT_EQ( At( px, kW, 10, 10, 1 ), 5 );   // 0.02 of the next
    Release( fx );
}

TEST_F( PipelineTest, FullFrameScopeGivesAFullMaskWithoutStabilisation )
{
    TestEffect fx( Plain() );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Scope", 0.0f );
    // The disc covers a small part of the picture and the rest is transparent, so a mask taken
    // from the picture could not be 1 everywhere.
    InputTexture in( kW, kH, DiscPicture( kW, kH, 20, 18, 8, 1, 1, 1 ) );
    HostFramebuffer out( kW, kH );
    for( int f = 0; f < 3; ++f )
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0 ), FF_RESULT_SUCCESS );
    EXPECT_EQ( FXBaseProbe::FieldSize( fx ), ( TargetSize{ 480, 270 } ) );
    std::vector< float > field = ReadFloat( FXBaseProbe::MaskField( fx ) );
    for( size_t i = 0; i < field.size(); i += 4 )
    {
        ASSERT_NEAR( field[ i + 0 ], 1.0f, 1e-3 ) << i / 4;
        ASSERT_NEAR( field[ i + 1 ], 1.0f, 1e-3 ) << i / 4;
        ASSERT_NEAR( field[ i + 2 ], 1.0f, 1e-3 ) << i / 4;
    }
    // Its targets are made in the first frame all the same, so that
    // switching to "Person" later allocates nothing.
    EXPECT_FALSE( FXBaseProbe::StabActive( fx ) );
    EXPECT_EQ( FXBaseProbe::StabSize( fx ), ( TargetSize{ kW, kH } ) );
    Release( fx );
}

// With the key at 0.12 the mask is 0 at grey 0.075, one half at the key and 1 at 0.17. The last
// two cases vary the alpha: white at alpha 0 is stored as premultiplied 0 and counts as outside,
// while 0.8 at alpha 0.5 is inside with a full mask, not half of one.
TEST_F( PipelineTest, LumaKeyThresholds )
{
    struct Case
    {
        const char* what;
        float grey, alpha, expected;
    } cases[] = {
        { "dark is outside", 0.05f, 1.0f, 0.0f },
        { "just below the soft edge", 0.075f, 1.0f, 0.0f },
        { "at the key", 0.12f, 1.0f, 0.5f },
        { "just above the soft edge", 0.17f, 1.0f, 1.0f },
        { "bright is inside", 0.8f, 1.0f, 1.0f },
        { "transparent white is outside", 1.0f, 0.0f, 0.0f },
        { "half-transparent bright is inside", 0.8f, 0.5f, 1.0f },
    };
    for( const Case& c : cases )
    {
        TestEffect fx( Plain() );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Mask_Source", 1.0f );
        SetParameter( fx, "Luma_Key", 0.12f );
        SetParameter( fx, "Edge_Smooth", 0.0f );
        InputTexture in( kW, kH, UniformPicture( kW, kH, c.grey, c.grey, c.grey, c.alpha ) );
        HostFramebuffer out( kW, kH );
        ASSERT_EQ( Frame( fx, &in, out, 0.0 ), FF_RESULT_SUCCESS );
        std::vector< float > field = ReadFloat( FXBaseProbe::MaskField( fx ) );
        // Index of the first channel at column 240, row 135, the middle of the 480 x 270 field,
        // with four floats to a texel.
        size_t centre              = ( 135 * 480 + 240 ) * 4;
        // Greys arrive as bytes: 0.12 becomes 31 / 255 = 0.1216, a little above the key, so the
        // value at the key is near one half but not exactly on it. The tolerance leaves room for
        // that.
        EXPECT_NEAR( field[ centre ], c.expected, 0.06 ) << c.what;
        Release( fx );
    }
}

// A host may send a key that is no number. It is kept as sent, but the field
// pass and the shaders key with the finite value it stands for (the range's
// start for NaN, its ends for infinities), and nothing that is not a number
// reaches the fields, the body physics or the picture.
TEST_F( PipelineTest, AKeyThatIsNoNumberKeysWithAFiniteValue )
{
    TestEffectConfig config;
    config.glsl     = R"(
void main()
{
    fragColor = vec4( maskAt( i_uv / maxUV ) );
}
)";
    const float inf = std::numeric_limits< float >::infinity();
    struct Case
    {
        const char* what;
        float key, standsFor;
    } cases[] = {
        { "NaN", std::numeric_limits< float >::quiet_NaN(), 0.0f },
        { "+inf", inf, 1.0f },
        { "-inf", -inf, 0.0f },
    };
    // ASSERT macros return without a value, so the lambda returns nothing and hands its results
    // out through references. A failed assert leaves the lambda but not the test, which goes on to
    // compare what was filled in.
    auto run = [ & ]( float key, std::vector< float >& fields, std::vector< uint8_t >& picture )
    {
        TestEffect fx( config );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        SetParameter( fx, "Mask_Source", 1.0f );
        SetParameter( fx, "Luma_Key", key );
        InputTexture in( kW, kH, DiscPicture( kW, kH, 0.5f, 0.5f, 0.3f, 0.9f, 0.5f, 0.1f ) );
        HostFramebuffer out( kW, kH );
        for( int frame = 0; frame < 3; ++frame )
            ASSERT_EQ( Frame( fx, &in, out, frame / 30.0 ), FF_RESULT_SUCCESS );
        fields = ReadFloat( FXBaseProbe::MaskField( fx ) );
        // Both physics targets are appended to the mask field, so one comparison covers all the
        // float results of a run.
        for( const RenderTarget* target : { &FXBaseProbe::Phys( fx ), &FXBaseProbe::PhysV( fx ) } )
        {
            std::vector< float > more = ReadFloat( *target );
            fields.insert( fields.end(), more.begin(), more.end() );
        }
        picture = out.Read();
        Release( fx );
    };
    // Holds the programs, so that every run adopts them instead of compiling.
    TestEffect keeper( config );
    ASSERT_TRUE( Acquire( keeper, kW, kH ) );
    for( const Case& c : cases )
    {
        std::vector< float > fields, expectedFields;
        std::vector< uint8_t > picture, expectedPicture;
        run( c.key, fields, picture );
        run( c.standsFor, expectedFields, expectedPicture );
        // Finiteness needs a check of its own: an infinity equals itself, so two runs that both
        // produced one would still compare as equal.
        EXPECT_TRUE( std::all_of( fields.begin(), fields.end(), []( float v ) { return std::isfinite( v ); } ) )
            << c.what;
        // Compared exactly, without a tolerance, since the odd key has to act as the very value it
        // stands for. EXPECT_TRUE on the result also keeps the large arrays out of a failure
        // message.
        EXPECT_TRUE( fields == expectedFields ) << c.what;
        EXPECT_TRUE( picture == expectedPicture ) << c.what;
    }
    Release( keeper );
}

// The steps form one sequence, each starting from the value the one before left. In the fourth,
// 0.65 arrives as 166 / 255 = 0.651; the field moves 28% of the way from 0.6 and reaches about
// 0.614. The drop to 0.1 is large and passes whole.
TEST_F( PipelineTest, FieldSmoothingTakesLargeChangesAtOnceAndLowPassesSmallOnes )
{
    TestEffect fx( Plain() );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Edge_Smooth", 0.8f );  // keep = 0.72 at 60 frames per second
    HostFramebuffer out( kW, kH );
    struct Step
    {
        const char* what;
        float grey, expected;
    } steps[] = {
        { "first frame passes", 0.2f, 0.2f },
        { "second frame passes", 0.6f, 0.6f },
        { "steady", 0.6f, 0.6f },
        { "small step moves 28%", 0.65f, 0.6f + ( 166.0f / 255.0f - 0.6f ) * 0.28f },
        { "large step at once", 0.1f, 0.1f },
    };
    int f = 0;
    for( const Step& s : steps )
    {
        InputTexture in( kW, kH, UniformPicture( kW, kH, s.grey, s.grey, s.grey, 1 ) );
        // Frames are 1/60 s apart, the rate for which the 28% holds; another spacing would call
        // for other expected values.
        ASSERT_EQ( Frame( fx, &in, out, f++ / 60.0 ), FF_RESULT_SUCCESS );
        std::vector< float > field = ReadFloat( FXBaseProbe::MaskField( fx ) );
        size_t centre              = ( 135 * 480 + 240 ) * 4;
        // The fourth channel is read here, where the field carries the picture's smoothed grey;
        // the first channel holds the mask.
        EXPECT_NEAR( field[ centre + 3 ], s.expected, 4e-3 ) << s.what;
    }
    Release( fx );
}

// The second frame falls by 25 of 255 and passes whole, while the third rises by the same 25 and
// is low-passed. So it is the place in the sequence, not the size of the change, that lets the
// second frame through.
TEST_F( PipelineTest, StabilisationSmoothsSmallAlphaChanges )
{
    TestEffect fx( Plain() );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    HostFramebuffer out( kW, kH );
    struct Step
    {
        const char* what;
        float alpha;
        int expected;
    } steps[] = {
        { "first frame passes", 1.0f, 255 },
        { "second frame passes", 0.9f, 230 },
        { "small change low-passed", 1.0f, 237 },  // 230 + 25 * 0.28
        { "large change at once", 0.2f, 51 },
    };
    int f = 0;
    for( const Step& s : steps )
    {
        InputTexture in( kW, kH, UniformPicture( kW, kH, 0.5f, 0.5f, 0.5f, s.alpha ) );
        ASSERT_EQ( Frame( fx, &in, out, f++ / 60.0 ), FF_RESULT_SUCCESS );
        // The stabilised picture has the size of the input, so the pixel read below needs no
        // scaling.
        ASSERT_EQ( FXBaseProbe::StabSize( fx ), ( TargetSize{ kW, kH } ) );
        const RenderTarget& stab  = FXBaseProbe::Stabilised( fx );
        std::vector< uint8_t > px = headless::ReadTextureRGBA8( stab.ColourTexture(), stab.Width(), stab.Height() );
        EXPECT_NEAR( At( px, kW, 30, 20, 3 ), s.expected, 1 ) << s.what;
    }
    Release( fx );
}

// Red adds 1/8 to the stored value at each iteration and so counts the iterations since the last
// clear. Green holds ten times the step, which the test divides out again, and blue the index of
// the last iteration.
const char* const kCountingState = R"(
vec4 fxState( vec2 uv )
{
    return vec4( stateAt( uv ).r + 0.125, stateDt * 10.0, float( stateIter ), 1.0 );
}
void main()
{
    fragColor = vec4( stateAt( i_uv / maxUV ).r, 0.0, 0.0, 1.0 );
}
)";

// A cleared state shows as a count of 0.125, one addition to zero, together with a step of 1/60 s.
// Memory that was kept shows as a higher count: 0.125, 0.25 and 0.375 over the first three frames.
TEST_F( PipelineTest, StateKeepsMemoryAndResetsOnGaps )
{
    TestEffectConfig config = Plain();
    config.glsl             = kCountingState;
    config.state            = true;
    config.stateScale       = 0.5f;
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
    HostFramebuffer out( kW, kH );
    struct Step
    {
        const char* what;
        // Host time in seconds. The third frame comes 0.9 s after the second and the fourth 2 s
        // after the third, so the limit for clearing lies between the two. The fifth is earlier
        // than the fourth.
        double t;
        float count, dt;
    } steps[] = {
        { "first frame starts cleared", 10.0, 0.125f, 1.0f / 60.0f },
        { "next frame adds", 10.0 + 1.0 / 60.0, 0.25f, 1.0f / 60.0f },
        { "0.9 s pause keeps memory, step clamped", 10.9 + 1.0 / 60.0, 0.375f, 1.0f / 15.0f },
        { "2 s pause clears", 12.9 + 1.0 / 60.0, 0.125f, 1.0f / 60.0f },
        { "time going back clears", 11.0, 0.125f, 1.0f / 60.0f },
    };
    for( const Step& s : steps )
    {
        ASSERT_EQ( Frame( fx, &in, out, s.t ), FF_RESULT_SUCCESS );
        EXPECT_EQ( FXBaseProbe::StateSize( fx ), ( TargetSize{ 32, 18 } ) );
        std::vector< float > state = ReadFloat( FXBaseProbe::State( fx ) );
        EXPECT_NEAR( state[ 0 ], s.count, 1e-3 ) << s.what;
        EXPECT_NEAR( state[ 1 ] / 10.0f, s.dt, 1e-4 ) << s.what;
        EXPECT_NEAR( FXBaseProbe::StateDt( fx ), s.dt, 1e-6 ) << s.what;
    }
    // The main pass reads the newest state.
    EXPECT_EQ( At( out.Read(), kW, 10, 10, 0 ), 32 );
    Release( fx );
}

TEST_F( PipelineTest, StateIterationsRunInOrder )
{
    struct Case
    {
        int iterations;
        // Three iterations in one frame add 3 x 0.125 = 0.375 and end with index 2, each reading
        // what the one before wrote. With none, the state pass never runs and the state stays at
        // its cleared zeros.
        float count, lastIter;
    } cases[] = { { 3, 0.375f, 2.0f }, { 0, 0.0f, 0.0f } };
    for( const Case& c : cases )
    {
        TestEffectConfig config = Plain();
        config.glsl             = kCountingState;
        config.state            = true;
        config.stateIterations  = c.iterations;
        TestEffect fx( config );
        ASSERT_TRUE( Acquire( fx, kW, kH ) );
        InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
        HostFramebuffer out( kW, kH );
        ASSERT_EQ( Frame( fx, &in, out, 1.0 ), FF_RESULT_SUCCESS );
        std::vector< float > state = ReadFloat( FXBaseProbe::State( fx ) );
        EXPECT_NEAR( state[ 0 ], c.count, 1e-3 ) << c.iterations;
        EXPECT_NEAR( state[ 2 ], c.lastIter, 1e-3 ) << c.iterations;
        Release( fx );
    }
}

// Four columns: echoTex0 .. echoTex3.
const char* const kEchoColumns = R"(
void main()
{
    vec2 uv = i_uv / maxUV;
    fragColor = echoAt( int( uv.x * 4.0 ), uv );
}
)";

// Samples the middle of each of the four 16 pixel columns, at x = 8, 24, 40 and 56 in the middle
// row. It returns the reds and fills column0Green with the greens of all four columns, so that
// array must have room for four.
std::vector< int > EchoColumnReds( const std::vector< uint8_t >& px, int column0Green[ 4 ] )
{
    std::vector< int > reds;
    for( int i = 0; i < 4; ++i )
    {
        int x = i * kW / 4 + kW / 8;
        reds.push_back( At( px, kW, x, kH / 2, 0 ) );
        column0Green[ i ] = At( px, kW, x, kH / 2, 1 );
    }
    return reds;
}

// Frames come 0.2 s apart, longer than the 0.1 s interval, so each is captured. The ring of two
// then holds 0.6 and 0.4, and the first frame's 0.2 has been overwritten. The shader has four echo
// slots, and those beyond the ring's length repeat its oldest picture.
TEST_F( PipelineTest, EchoRingBindsNewestFirstAndRepeatsTheOldest )
{
    TestEffectConfig config = Plain();
    config.glsl             = kEchoColumns;
    config.history          = 2;
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    HostFramebuffer out( kW, kH );
    // Frames of red 0.2, 0.4, 0.6, a capture each (interval 0.1 s).
    const float reds[] = { 0.2f, 0.4f, 0.6f };
    for( int f = 0; f < 3; ++f )
    {
        InputTexture in( kW, kH, UniformPicture( kW, kH, reds[ f ], 0, 0, 1 ) );
        ASSERT_EQ( Frame( fx, &in, out, 1.0 + 0.2 * f ), FF_RESULT_SUCCESS );
    }
    // TestEffect enables the history at a scale of 0.5, which makes 32 x 18 of 64 x 36.
    EXPECT_EQ( FXBaseProbe::EchoSize( fx ), ( TargetSize{ 32, 18 } ) );
    int greens[ 4 ];
    std::vector< int > columns = EchoColumnReds( out.Read(), greens );
    // 0.6 x 255 = 153 comes from the last frame, so its capture is taken before the main pass
    // reads the echoes.
    EXPECT_NEAR( columns[ 0 ], 153, 1 );  // newest
    EXPECT_NEAR( columns[ 1 ], 102, 1 );  // older
    EXPECT_NEAR( columns[ 2 ], 102, 1 );  // repeats the oldest
    EXPECT_NEAR( columns[ 3 ], 102, 1 );
    Release( fx );
}

TEST_F( PipelineTest, EchoDelayOfZeroActsAsTwentyMilliseconds )
{
    TestEffectConfig config = Plain();
    config.glsl             = kEchoColumns;
    config.history          = 2;
    config.delayParam       = true;
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Delay", 0.0f );
    HostFramebuffer out( kW, kH );
    struct Step
    {
        double t;
        float red;
        int newest;
    } steps[] = {
        { 1.0, 0.2f, 51 },     // full capture
        { 1.01, 0.4f, 51 },    // 10 ms: no capture
        { 1.025, 0.6f, 153 },  // 25 ms since the last capture
    };
    for( const Step& s : steps )
    {
        InputTexture in( kW, kH, UniformPicture( kW, kH, s.red, 0, 0, 1 ) );
        ASSERT_EQ( Frame( fx, &in, out, s.t ), FF_RESULT_SUCCESS );
        int greens[ 4 ];
        // Column 0 is the newest echo. It stays at 0.2 x 255 = 51 through the second frame and
        // jumps to 0.6 x 255 = 153 at the third; the second frame's 0.4 is never stored.
        EXPECT_NEAR( EchoColumnReds( out.Read(), greens )[ 0 ], s.newest, 1 ) << s.t;
    }
    Release( fx );
}

TEST_F( PipelineTest, NoGLObjectIsCreatedOnceSizesAreSteady )
{
    TestEffectConfig config = Plain();
    config.glsl             = kCountingState;
    config.state            = true;
    config.pre              = true;
    config.glsl += "vec4 fxPre( vec2 uv ) { return vec4( uv, 0.0, 1.0 ); }\n";
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Render_Scale", 3.0f );
    InputTexture in( kW, kH, DiscPicture( kW, kH, 30, 18, 9, 1, 0.5f, 0.2f ) );
    HostFramebuffer out( kW, kH );
    // These frames let the effect make its targets and fill its memories before the names are
    // noted.
    for( int f = 0; f < 3; ++f )
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0 ), FF_RESULT_SUCCESS );

    // Two separate checks follow. The list of names shows that the effect kept its own objects,
    // and the markers also catch new objects that are missing from that list.
    std::vector< uint32_t > names = FXBaseProbe::OwnedObjectNames( fx );
    const NameMarkers markers     = MarkNextNames();
    for( int f = 3; f < 8; ++f )
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0 ), FF_RESULT_SUCCESS );

    EXPECT_EQ( FXBaseProbe::OwnedObjectNames( fx ), names );
    ExpectNothingMadeSince( markers );
    Release( fx );
}

// Below full render scale the upscale puts the picture back, keyed as the
// effect keys it: turning the luma key on and off live draws with programs
// made in the first frame.
TEST_F( PipelineTest, SwitchingTheLumaKeyBelowFullScaleMakesNothing )
{
    TestEffectConfig config = Plain();
    config.pictureOnTop     = true;
    TestEffect fx( config );
    ASSERT_TRUE( Acquire( fx, kW, kH ) );
    SetParameter( fx, "Render_Scale", 3.0f );
    InputTexture in( kW, kH, DiscPicture( kW, kH, 30, 18, 9, 1, 0.5f, 0.2f ) );
    HostFramebuffer out( kW, kH );
    for( int f = 0; f < 2; ++f )
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0 ), FF_RESULT_SUCCESS );

    const NameMarkers markers = MarkNextNames();
    for( int f = 2; f < 6; ++f )
    {
        // Frames 2 to 5 set 0, 1, 0, 1. The key is thus turned on for the first time after the
        // markers were made, and whatever the keyed upscale needs must exist by then.
        SetParameter( fx, "Mask_Source", static_cast< float >( f % 2 ) );
        ASSERT_EQ( Frame( fx, &in, out, f / 60.0 ), FF_RESULT_SUCCESS );
    }
    ExpectNothingMadeSince( markers );
    Release( fx );
}

// A plain effect has the framework's own passes and none of the optional ones. Release must drop
// all programs and targets, and a second Acquire on the same object must bring it back to drawing;
// a further effect then turns the optional passes on.
TEST_F( PipelineTest, ProgramsFollowTheConfigurationAndComeBackAfterRelease )
{
    TestEffect plain( Plain() );
    ASSERT_TRUE( Acquire( plain, kW, kH ) );
    FXBaseProbe::Programs p = FXBaseProbe::ReadyPrograms( plain );
    EXPECT_TRUE( p.field && p.blur && p.physics && p.stab && p.smooth );
    EXPECT_TRUE( p.motion );   // the framework owns motion without "Motion_Sens"
    EXPECT_TRUE( p.inertia );  // the GLSL leaves inertia to the framework
    EXPECT_FALSE( p.pre || p.state || p.echoCopy );

    InputTexture in( kW, kH, UniformPicture( kW, kH, 1, 1, 1, 1 ) );
    HostFramebuffer out( kW, kH );
    ASSERT_EQ( Frame( plain, &in, out, 0.0 ), FF_RESULT_SUCCESS );
    Release( plain );
    // Checks that nothing stale survives: a target that kept its size here could be mistaken for a
    // live one in the next GL life.
    EXPECT_FALSE( FXBaseProbe::AnyProgramReady( plain ) );
    EXPECT_EQ( FXBaseProbe::FieldSize( plain ), TargetSize{} );
    EXPECT_EQ( FXBaseProbe::StabSize( plain ), TargetSize{} );

    // A second GL life compiles and allocates everything again.
    ASSERT_TRUE( Acquire( plain, kW, kH ) );
    ASSERT_EQ( Frame( plain, &in, out, 1.0 ), FF_RESULT_SUCCESS );
    EXPECT_EQ( FXBaseProbe::FieldSize( plain ), ( TargetSize{ 480, 270 } ) );
    // The input is opaque and the effect copies it, so full alpha shows that the second life
    // really draws.
    EXPECT_EQ( At( out.Read(), kW, 5, 5, 3 ), 255 );
    Release( plain );

    TestEffectConfig all = Plain();
    all.glsl             = kCountingState;
    // The pre pass needs an fxPre in the GLSL, which kCountingState lacks; without it the pre
    // variant could not compile and Acquire would fail.
    all.glsl += "vec4 fxPre( vec2 uv ) { return vec4( 0.0 ); }\n";
    all.pre     = true;
    all.state   = true;
    all.history = 1;
    TestEffect full( all );
    ASSERT_TRUE( Acquire( full, kW, kH ) );
    p = FXBaseProbe::ReadyPrograms( full );
    EXPECT_TRUE( p.pre && p.state && p.echoCopy );
    Release( full );
}

class LateEnable : public FXBase
{
public:
    // Enables the passes after SetupEffect, the reverse of the order in TestEffect.
    LateEnable()
    {
        SetupEffect( kCopyInput, false, 0, 0 );
        EnablePre();
        EnableState();
    }
};

// The flag is set, yet both sources stay empty, because the sources are made in SetupEffect from
// the passes enabled by then. No GL context is needed to see this, so the test does without the
// fixture.
TEST( FXBaseConfiguration, EnablingAfterSetupMakesNoSource )
{
    LateEnable fx;
    EXPECT_TRUE( FXBaseProbe::IsPreEnabled( fx ) );
    EXPECT_TRUE( FXBaseProbe::PreSource( fx ).empty() );
    EXPECT_TRUE( FXBaseProbe::StateSource( fx ).empty() );
}

// Option 0 picks the scale from the output size: full up to 4096 x 2160 and one half at 7680 x
// 4320. Options 1 to 3 are fixed at 1, 0.75 and 0.5 whatever the size, as 7680 x 4320 at option 1
// shows.
TEST( FXBaseConfiguration, RenderScaleFollowsTheParameter )
{
    TestEffect fx( Plain() );
    struct Case
    {
        float option;
        int W, H;
        float expected;
    } cases[] = {
        { 0.0f, 1920, 1080, 1.0f }, { 0.0f, 3840, 2160, 1.0f }, { 0.0f, 4096, 2160, 1.0f }, { 0.0f, 7680, 4320, 0.5f },
        { 1.0f, 7680, 4320, 1.0f }, { 2.0f, 640, 360, 0.75f },  { 3.0f, 640, 360, 0.5f },
    };
    for( const Case& c : cases )
    {
        // SetParameter belongs to the fixture, which this test does without, so the parameter is
        // looked up by name here.
        for( size_t i = 0; i < fx.params.size(); ++i )
            if( fx.params[ i ]->Name() == "Render_Scale" )
                fx.StoreParamValue( static_cast< uint32_t >( i ), c.option );
        EXPECT_FLOAT_EQ( fx.ResolveRenderScale( c.W, c.H ), c.expected ) << c.option << " " << c.W << "x" << c.H;
    }
}

// The count is clamped to 0..4, four being the number of echo slots the shaders can read: 9
// becomes 4 and -2 becomes 0, while 3 is kept.
TEST( FXBaseConfiguration, HistoryCountIsLimitedToTheRing )
{
    struct Ring : FXBase
    {
        explicit Ring( int n ) { EnableHistory( n ); }
        int Count() const { return FXBaseProbe::HistoryCount( *this ); }
    };
    EXPECT_EQ( Ring( 9 ).Count(), 4 );
    EXPECT_EQ( Ring( -2 ).Count(), 0 );
    EXPECT_EQ( Ring( 3 ).Count(), 3 );
}

}  // namespace
}  // namespace ffglqs
