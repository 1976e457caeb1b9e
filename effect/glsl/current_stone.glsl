// ---------------------------------------------------------------- ORBA helpers
// Shared functions of the ORBA series. SETUP starts an effect's main with the
// pixel's position (uv, P), one pixel (tx), its input colour (s4, straight s,
// alpha a) and luma (L). One line: GLSL 4.10 has no line continuation.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP( uv ); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM( uv ); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3( 0.0 ); float L = luma( s );

vec3 S( vec2 p )
{
    return srcRGB( p );
}

float LU( vec2 p )
{
    return luma( srcRGB( p ) );
}

float tick( float r )
{
    return floor( time * r );
}

float grain( float amt )
{
    return ( hash21( gl_FragCoord.xy + fract( time * 13.7 ) * 97.0 ) - 0.5 ) * amt;
}

vec3 rgb2hsv( vec3 c )
{
    vec4 K = vec4( 0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0 );
    vec4 p = mix( vec4( c.bg, K.wz ), vec4( c.gb, K.xy ), step( c.b, c.g ) );
    vec4 q = mix( vec4( p.xyw, c.r ), vec4( c.r, p.yzx ), step( p.x, c.r ) );
    float d = q.x - min( q.w, q.y );
    return vec3( abs( q.z + ( q.w - q.y ) / ( 6.0 * d + 1e-10 ) ), d / ( q.x + 1e-10 ), q.x );
}

vec3 hsv2rgb( vec3 c )
{
    vec3 p = abs( fract( c.xxx + vec3( 0.0, 2.0 / 3.0, 1.0 / 3.0 ) ) * 6.0 - 3.0 );
    return c.z * mix( vec3( 1.0 ), clamp( p - 1.0, 0.0, 1.0 ), c.y );
}

vec3 hueRGB( float h, float sat )
{
    return hsv2rgb( vec3( fract( h ), sat, 1.0 ) );
}

float contrastF( float v, float c )
{
    return clamp( ( v - 0.5 ) * ( 1.0 + 2.0 * c ) + 0.5, 0.0, 1.0 );
}

// Sobel magnitude of the input's luma, taps r pixels apart.
float edgeMag( vec2 uv, float r )
{
    vec2 o = r / resolution;
    float tl = LU( uv + vec2( -o.x, o.y ) );
    float tc = LU( uv + vec2( 0.0, o.y ) );
    float tr = LU( uv + vec2( o.x, o.y ) );
    float ml = LU( uv + vec2( -o.x, 0.0 ) );
    float mr = LU( uv + vec2( o.x, 0.0 ) );
    float bl = LU( uv + vec2( -o.x, -o.y ) );
    float bc = LU( uv + vec2( 0.0, -o.y ) );
    float br = LU( uv + vec2( o.x, -o.y ) );
    float gx = ( tr + 2.0 * mr + br ) - ( tl + 2.0 * ml + bl );
    float gy = ( tl + 2.0 * tc + tr ) - ( bl + 2.0 * bc + br );
    return length( vec2( gx, gy ) );
}

// Blur of radius r pixels over two rings of eight taps and the centre.
vec3 blurR( vec2 uv, float r )
{
    vec3 sum = 2.0 * S( uv );
    float weight = 2.0;
    for( int i = 0; i < 8; ++i )
    {
        float angle = 0.785398 * float( i ) + 0.39;
        vec2 d = vec2( cos( angle ), sin( angle ) ) / resolution;
        sum += S( uv + d * r ) + 1.5 * S( uv + d * r * 0.5 );
        weight += 2.5;
    }
    return sum / weight;
}

// Distances to the nearest and second nearest Voronoi points.
vec2 vor( vec2 q )
{
    vec2 cell = floor( q );
    float d1 = 9.0;
    float d2 = 9.0;
    for( int j = -1; j <= 1; ++j )
    {
        for( int i = -1; i <= 1; ++i )
        {
            vec2 c = cell + vec2( float( i ), float( j ) );
            float d = length( c + hash22( c ) - q );
            if( d < d1 )
            {
                d2 = d1;
                d1 = d;
            }
            else if( d < d2 )
            {
                d2 = d;
            }
        }
    }
    return vec2( d1, d2 );
}

// The common ending: the volume look on the effect's colour, then "Mix"
// crossfades premultiplied colour from the host's input as it arrived, not
// displaced by the body's spring (0), to the effect (1).
vec4 finish( vec3 col, float alpha, vec2 uv )
{
    float aa = clamp( alpha, 0.0, 1.0 );
    vec3 c = clamp( vol3D( clamp( col, 0.0, 1.0 ), uv, Volume_3D ), 0.0, 1.0 );
    return safePM( fxCrossfade( vec4( c * aa, aa ), fxUV0 / maxUV, Mix ) );
}
// ---------------------------------------------------------------- end ORBA helpers

// Current Stone: coloured smoke carried by a stream, flowing around the
// obstacle (the keyed person) and glowing where it presses against it.

// Palette from dark wine red to a warm pale rose (linear RGB).
const vec3 FLWR[16] = vec3[16](
    vec3( 0.145, 0.026, 0.038 ),
    vec3( 0.176, 0.038, 0.050 ),
    vec3( 0.220, 0.047, 0.064 ),
    vec3( 0.287, 0.060, 0.073 ),
    vec3( 0.353, 0.077, 0.088 ),
    vec3( 0.464, 0.099, 0.101 ),
    vec3( 0.562, 0.123, 0.127 ),
    vec3( 0.601, 0.152, 0.169 ),
    vec3( 0.625, 0.181, 0.203 ),
    vec3( 0.644, 0.211, 0.236 ),
    vec3( 0.653, 0.239, 0.279 ),
    vec3( 0.656, 0.273, 0.305 ),
    vec3( 0.673, 0.304, 0.344 ),
    vec3( 0.693, 0.342, 0.389 ),
    vec3( 0.661, 0.410, 0.501 ),
    vec3( 0.887, 0.541, 0.468 ) );

// Palette colour at x in 0..1, linear between neighbouring entries.
vec3 FLWR_at( float x )
{
    x = clamp( x, 0.0, 1.0 ) * 15.0;
    int i = int( min( floor( x ), 14.0 ) );
    return mix( FLWR[i], FLWR[i + 1], x - float( i ) );
}

// Strength of the curl swirl for "Turbulence": a gentle stir through the
// middle of the range, clear eddies towards 1.
float swirlGain()
{
    float t2 = Turbulence * Turbulence;
    return 0.02 * Turbulence + 0.25 * t2 * t2;
}

// Flow velocity at P-space point p for the stream U: the stream, a curl-noise
// swirl free of sources and sinks, and sliding around the obstacle.
vec2 vel( vec2 p, vec2 U )
{
    float e = 0.01;
    float t = time * 0.2;
    float base = fbm3( vec3( p * 3.0, t ) );
    vec2 curl = vec2( fbm3( vec3( p * 3.0 + vec2( 0.0, e ), t ) ) - base,
                      -( fbm3( vec3( p * 3.0 + vec2( e, 0.0 ), t ) ) - base ) )
                / e * swirlGain();
    vec2 v = U + curl;

    // The wide-blurred mask's gradient points into the obstacle; remove the
    // inflowing part so the flow slides along it.
    vec2 g = fieldGrad( toUV( p ), 2 );
    float near = field( toUV( p ) ).b;
    vec2 n = length( g ) > 1e-4 ? -normalize( g ) : vec2( 0.0 );
    v -= n * min( dot( v, n ), 0.0 ) * smoothstep( 0.05, 0.4, near );

    // Slow down gradually towards the inside: a sudden slow-down would stop
    // the traces of neighbouring pixels at different places and draw a
    // contour into the smoke.
    return v * ( 1.0 - smoothstep( 0.2, 0.95, near ) * 0.85 );
}

vec2 flowU()
{
    return vec2( cos( radians( Direction ) ), sin( radians( Direction ) ) ) * Flow * 0.25;
}

// Pre pass: the velocity field, once per frame.
vec4 fxPre( vec2 uv )
{
    return vec4( vel( toP( uv ), flowU() ), 0.0, 0.0 );
}

// How much the back-trace packs a noise pattern together, as a mip level:
// log2 of how much finer the pattern arrives than in the open stream, in the
// noise's own coordinates (its scale), 0 where it is not packed. Along a
// steady stream, points that reach neighbouring pixels in the same time set
// out as much further apart as the speed where they set out exceeds the
// speed where they arrive: the packing along the stream is the ratio of the
// speeds at the trace's two ends. In front of the person the flow nearly
// stops while the stream further back runs at full speed.
float packLevel( vec2 vHere, vec2 vThere, vec2 scale )
{
    float there = length( vThere );
    vec2 along  = there > 1e-6 ? vThere / there : vec2( 0.0 );
    float ratio = there / max( length( vHere ), 1e-4 );
    return log2( max( ratio * length( along * scale ) / max( scale.x, scale.y ), 1.0 ) );
}

// Four octaves of simplex noise like fbm3, the finer octaves faded to their
// mean as the pattern is packed, finest first and one per half level, as the
// smaller mip levels of a texture average their finest detail away: packed
// pattern shows as smooth smoke, not as stripes finer than the pixels.
float fbm3Packed( vec3 p, float level )
{
    float s = 0.0;
    float a = 0.5;
    for( int k = 0; k < 4; ++k )
    {
        float from = 0.25 + 0.5 * ( 3.0 - float( k ) );
        s += a * ( 1.0 - smoothstep( from, from + 0.5, level ) ) * snoise( p );
        p = p * 2.02 + vec3( 5.1, 1.7, 9.3 );
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

// How far the stream has carried the pattern, in P units: the effect adds
// the stream times the frame step every frame, so a knob that changes the
// stream changes the pattern's speed, never where it is.
uniform vec2 streamShift;

// Memory pass: smoke density, traced back through the velocity field and
// read from a moving noise pattern there. The streaks keep their horizontal
// stretch whatever the direction.
vec4 fxState( vec2 uv )
{
    vec2 drift = streamShift * 4.0;
    vec2 p = toP( uv );

    // The smoke has travelled for 0.48 s x "Speed". The trace follows the
    // flow back in midpoint steps of at most about 0.02 P units, more steps
    // for a faster stream, the same count for every pixel so that no seam
    // runs where the count would change.
    float span  = 0.48 * Speed;
    float reach = ( length( flowU() ) + swirlGain() * 1.5 ) * span;
    int steps   = int( clamp( ceil( reach / 0.02 ), 3.0, 16.0 ) );
    float dt    = span / float( steps );
    // Bounded by steps itself: a constant bound with a break would be
    // unrolled to all 16 steps, which a rasteriser running its pixels in
    // lock-step then pays for whatever the count.
    // Each step's velocity at its end is the next step's at its start, and
    // the last one is the velocity where the trace ends.
    vec2 vHere = preAt( toUV( p ) ).xy;
    vec2 v     = vHere;
    for( int i = 0; i < steps; ++i )
    {
        vec2 mid = p - v * dt * 0.5;
        p -= preAt( toUV( mid ) ).xy * dt;
        v = preAt( toUV( p ) ).xy;
    }
    const vec2 dyeScale    = vec2( 5.0 );
    const vec2 streakScale = vec2( 2.0, 12.0 );
    float dye    = fbm3Packed( vec3( p * dyeScale - drift, time * 0.15 ), packLevel( vHere, v, dyeScale ) );
    float streak = fbm3Packed( vec3( p * streakScale - drift, 3.0 ), packLevel( vHere, v, streakScale ) );
    return vec4( smoothstep( 0.35, 0.8, dye * 0.6 + streak * 0.5 ), 0.0, 0.0, 1.0 );
}

// The smoke's density smoothed over several state texels, most across the
// horizontal streaks, so the glow follows the body of the smoke, not its
// streaks.
//
// The smoke's density near the person is read over a few state texels where
// the flow slows down in front of the person: the trace packs the smoke
// there into thin layers along the outline, which the state's texels show
// as a dark contour and a sawtooth. Four reads between texels, 2.5 texels
// out on the diagonals, average a patch about five texels wide; in the open
// stream the density is read as it is.
//
// Both sums are taken once per state texel by the state filter (b the
// density itself, g the smoothed density, r the four diagonal reads, whose
// half-texel offsets read the filter half a texel down and left), so the
// main pass reads the filter twice instead of the state nine times.
#if FX_STATE_FILTER_PASS
vec4 fxStateFilter( ivec2 j )
{
    float soft = ( stateTexelAt( j ).r * 2.0 + stateTexelAt( j + ivec2( 4, 0 ) ).r + stateTexelAt( j - ivec2( 4, 0 ) ).r
                   + stateTexelAt( j + ivec2( 0, 6 ) ).r + stateTexelAt( j - ivec2( 0, 6 ) ).r )
                 / 6.0;
    float near = ( stateTexelAt( j + ivec2( 3, 3 ) ).r + stateTexelAt( j - ivec2( 2, 2 ) ).r
                   + stateTexelAt( j + ivec2( 3, -2 ) ).r + stateTexelAt( j + ivec2( -2, 3 ) ).r )
                 * 0.25;
    return vec4( near, soft, stateTexelAt( j ).r, 1.0 );
}
#endif

#if FX_STATE_FILTER
float softDensity( vec2 uv ) { return stateFilterAt( uv, vec2( 0.0 ) ).g; }

float smokeNearPerson( vec2 uv, float near )
{
    float soft = stateFilterAt( uv, vec2( -0.5 ) ).r;
    return mix( stateFilterAt( uv, vec2( 0.0 ) ).b, soft, smoothstep( 0.0, 0.25, near ) );
}
#else
float softDensity( vec2 uv )
{
    vec2 o = stateTexel * vec2( 4.0, 6.0 );
    float sum = stateAt( uv ).r * 2.0
              + stateAt( uv + vec2( o.x, 0.0 ) ).r + stateAt( uv - vec2( o.x, 0.0 ) ).r
              + stateAt( uv + vec2( 0.0, o.y ) ).r + stateAt( uv - vec2( 0.0, o.y ) ).r;
    return sum / 6.0;
}

float smokeNearPerson( vec2 uv, float near )
{
    vec2 o     = stateTexel * 2.5;
    float soft = ( stateAt( uv + o ).r + stateAt( uv - o ).r + stateAt( uv + vec2( o.x, -o.y ) ).r
                   + stateAt( uv + vec2( -o.x, o.y ) ).r ) * 0.25;
    return mix( stateAt( uv ).r, soft, smoothstep( 0.0, 0.25, near ) );
}
#endif

void main()
{
    SETUP

    float near = field( uv ).b;
    float D    = smokeNearPerson( uv, near ) * Density;

    // Heat where the smoke presses against the obstacle (the person holds it
    // out below).
    float person = maskAt( uv );
    float hot = smoothstep( 0.15, 0.45, near ) * Heat;

    // The glow turns the palette towards a warm white, never past it, so it
    // stays soft at "Heat" 1.
    float glow = hot * ( 0.5 + 0.5 * softDensity( uv ) * Density );
    vec3 col = mix( FLWR_at( D * 0.85 + hot * 0.4 ), vec3( 1.0, 0.76, 0.52 ), glow * 0.8 );

    // The picture over the smoke, the smoke held out once by the person. With
    // the luma key the picture covers only what the key calls the person, so
    // an opaque clip shows the smoke where the key leaves it out. The
    // picture's coverage never exceeds the person's, so the smoke fills
    // exactly what the picture leaves and the outline has no see-through ring.
    vec4 smoke = outPM( col, clamp( D * 1.3 + hot * 0.5, 0.0, 1.0 ) );
    float cover = int( Mask_Source + 0.5 ) == 1 ? a * person : a;
    vec4 res = outPM( s, cover ) + smoke * ( 1.0 - person );

    vec3 straight = res.a > 1e-4 ? res.rgb / res.a : vec3( 0.0 );
    fragColor = finish( straight, res.a, uv );
}
