#include "pipeline/size_rules.h"

#include <algorithm>
#include <cmath>

namespace ffglqs
{

namespace
{

constexpr double kMemoryCapPixels = 2073600.0;  // 1920 x 1080

// The field follows the viewport's aspect up to 1:8.5; a taller viewport
// (a resize to 1 x 100000, say) would otherwise ask for tens of millions of
// rows. 4096 lies well inside every GL 4.1 driver's texture limit (16384).
constexpr int kMaxFieldRows = 4096;

int RoundHalfAway( double v )
{
    return static_cast< int >( std::lround( v ) );
}

// Scales (w, h) down to at most kMemoryCapPixels, keeping the aspect ratio.
TargetSize CapToFullHD( int w, int h )
{
    double pixels = static_cast< double >( w ) * h;
    if( pixels > kMemoryCapPixels )
    {
        double f = 1.0 / std::sqrt( pixels / kMemoryCapPixels );
        w        = std::max( 8, static_cast< int >( w * f ) );
        h        = std::max( 8, static_cast< int >( h * f ) );
    }
    return { w, h };
}

}  // namespace

int FieldHeight( int viewportWidth, int viewportHeight )
{
    double h = std::max( viewportHeight, 1 ) * 480.0 / std::max( viewportWidth, 1 );
    return std::clamp( RoundHalfAway( std::min( h, static_cast< double >( kMaxFieldRows ) ) ), 16, kMaxFieldRows );
}

TargetSize PreTargetSize( int sW, int sH, int h0, float preScale, double pixelBudget, int fixedWidth, int fixedHeight )
{
    if( fixedWidth > 0 )
        return { fixedWidth, fixedHeight };

    float s  = preScale;
    float ph = static_cast< float >( sH ) * s;
    if( h0 > 720 && ph < 720.0f )
    {
        s  = 720.0f / static_cast< float >( sH );
        ph = 720.0f;
    }
    else if( h0 <= 720 && s < 1.0f )
    {
        s  = 1.0f;
        ph = static_cast< float >( sH );
    }
    int pw  = std::max( 8, RoundHalfAway( s * static_cast< float >( sW ) ) );
    int phi = std::max( 8, RoundHalfAway( ph ) );

    double budget = std::max( 4096.0, pixelBudget );
    double r      = static_cast< double >( pw ) * phi / budget;
    if( r > 1.0 )
    {
        double f = 1.0 / std::sqrt( r );
        pw       = std::max( 8, static_cast< int >( pw * f ) );
        phi      = std::max( 8, static_cast< int >( phi * f ) );
    }
    return { pw, phi };
}

TargetSize StateTargetSize( int W, int H, float stateScale )
{
    int sw = std::max( 8, RoundHalfAway( static_cast< float >( W ) * stateScale ) );
    int sh = std::max( 8, RoundHalfAway( static_cast< float >( H ) * stateScale ) );
    return CapToFullHD( sw, sh );
}

TargetSize EchoTargetSize( int W, int H, float echoScale )
{
    int ew = std::max( 8, RoundHalfAway( static_cast< float >( W ) * echoScale ) );
    int eh = std::max( 8, RoundHalfAway( static_cast< float >( H ) * echoScale ) );
    return CapToFullHD( ew, eh );
}

}  // namespace ffglqs
