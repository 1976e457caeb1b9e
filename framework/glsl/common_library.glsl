// ---------------------------------------------------------------- QivFX common
// Shared by every effect of the family and by all three shader variants. The
// frame pipeline fills the uniforms below; p is a position in 0..1 over the
// visible picture, origin at the bottom left.

#define PI 3.14159265359
#define TAU 6.28318530718

uniform sampler2D hostInput;    // the host's input as it arrived (main program only)
uniform vec2 maxUV;             // texture coordinates of the picture's top-right corner
uniform sampler2D maskField;    // r mask, g soft blur, b wide blur, a luma
uniform vec2 fieldTexel;
uniform float beatClock;        // host bars elapsed
uniform sampler2D motionField;  // r motion history, g raw motion, b luma
uniform sampler2D physField;    // rg body velocity, ba inertial spring displacement
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform sampler2D stateFilterTex;  // the effect's fxStateFilter, when it has one
uniform float stateDt;
uniform int stateIter;
uniform sampler2D echoTex0;     // past frames, newest first
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;
uniform sampler2D reliefField;  // the studio look's relief gradients (main program)

// ---- field accessors: clamped, linearly filtered reads ----

vec4 motionAt( vec2 p ) { return texture( motionField, clamp( p, 0.0, 1.0 ) ); }
vec2 bodyVel( vec2 p ) { return texture( physField, clamp( p, 0.0, 1.0 ) ).rg; }
vec2 inertiaD( vec2 p ) { return texture( physField, clamp( p, 0.0, 1.0 ) ).ba; }
vec4 stateAt( vec2 p ) { return texture( stateTex, clamp( p, 0.0, 1.0 ) ); }
vec4 preAt( vec2 p ) { return texture( preTex, clamp( p, 0.0, 1.0 ) ); }
vec4 field( vec2 p ) { return texture( maskField, clamp( p, 0.0, 1.0 ) ); }

vec4 echoAt( int i, vec2 p )
{
    vec2 q = clamp( p, 0.0, 1.0 );
    if( i == 0 ) return texture( echoTex0, q );
    if( i == 1 ) return texture( echoTex1, q );
    if( i == 2 ) return texture( echoTex2, q );
    return texture( echoTex3, q );
}

// The unfiltered texel under p, for per-cell data; p = 1 reads the last texel.
vec4 fxTexelUnder( sampler2D tex, vec2 p )
{
    ivec2 s = textureSize( tex, 0 );
    ivec2 c = clamp( ivec2( p * vec2( s ) ), ivec2( 0 ), s - 1 );
    return texelFetch( tex, c, 0 );
}

vec4 stateCell( vec2 p ) { return fxTexelUnder( stateTex, p ); }
vec4 preCell( vec2 p ) { return fxTexelUnder( preTex, p ); }

// ---- the state filter: an effect's fxStateFilter( j ) evaluated once per
// state texel j, with a border of one texel all round, so the main program
// reads a sum of state reads as one read ----

// State texel j, the index clamped to the state as a filtered read clamps
// at its edges.
vec4 stateTexelAt( ivec2 j ) { return texelFetch( stateTex, clamp( j, ivec2( 0 ), textureSize( stateTex, 0 ) - 1 ), 0 ); }

// The filter read between its texels as the state is read at p, the lattice
// moved by shift state texels. A filter that sums state texels j + k, read
// with a shift of 0, is that sum of stateAt( p + k texels ), exactly but for
// rounding: the weights between texels are the same, and the border holds
// what the clamped reads hold. Offsets of half texels take a shift of -0.5
// and k the offset plus 0.5: a read 2.5 texels out is texel j + 3 there.
vec4 stateFilterAt( vec2 p, vec2 shift )
{
    vec2 n = vec2( textureSize( stateFilterTex, 0 ) ) - 2.0;
    return texture( stateFilterTex, ( clamp( p, 0.0, 1.0 ) * n + shift + 1.0 ) / ( n + 2.0 ) );
}

// ---- coordinates: uv is 0..1 on both axes, P is ASPECT() wide and 1 high ----

float ASPECT() { return resolution.x / max( resolution.y, 1.0 ); }
float PX() { return 1.0 / max( resolution.y, 1.0 ); }
vec2 toP( vec2 uv ) { return vec2( uv.x * ASPECT(), uv.y ); }
vec2 toUV( vec2 P ) { return vec2( P.x / ASPECT(), P.y ); }

mat2 rot2( float a )
{
    float c = cos( a );
    float s = sin( a );
    return mat2( c, s, -s, c );
}

// ---- hashes: float arithmetic only, no textures ----

float hash11( float p )
{
    p = fract( p * 0.1031 );
    p *= p + 33.33;
    p *= p + p;
    return fract( p );
}

float hash21( vec2 p )
{
    vec3 p3 = fract( p.xyx * 0.1031 );
    p3 += dot( p3, p3.yzx + 33.33 );
    return fract( ( p3.x + p3.y ) * p3.z );
}

vec2 hash22( vec2 p )
{
    vec3 p3 = fract( p.xyx * vec3( 0.1031, 0.1030, 0.0973 ) );
    p3 += dot( p3, p3.yzx + 33.33 );
    return fract( ( p3.xx + p3.yz ) * p3.zy );
}

vec3 hash32( vec2 p )
{
    vec3 p3 = fract( p.xyx * vec3( 0.1031, 0.1030, 0.0973 ) );
    p3 += dot( p3, p3.yxz + 33.33 );
    return fract( ( p3.xxy + p3.yzz ) * p3.zyx );
}

// ---- noise ----

// Value noise, 0..1.
float vnoise( vec2 p )
{
    vec2 i = floor( p );
    vec2 f = fract( p );
    vec2 u = f * f * ( 3.0 - 2.0 * f );
    float a = hash21( i );
    float b = hash21( i + vec2( 1.0, 0.0 ) );
    float c = hash21( i + vec2( 0.0, 1.0 ) );
    float d = hash21( i + vec2( 1.0, 1.0 ) );
    return mix( mix( a, b, u.x ), mix( c, d, u.x ), u.y );
}

vec3 _m289( vec3 x ) { return x - floor( x * ( 1.0 / 289.0 ) ) * 289.0; }
vec4 _m289( vec4 x ) { return x - floor( x * ( 1.0 / 289.0 ) ) * 289.0; }
vec4 _perm( vec4 x ) { return _m289( ( ( x * 34.0 ) + 1.0 ) * x ); }
vec4 _tis( vec4 r ) { return 1.79284291400159 - 0.85373472095314 * r; }

// 3D simplex noise, about -1..1: skewed simplex grid, hashed by the
// permutation polynomial, gradients picked from a 7 x 7 grid.
float snoise( vec3 v )
{
    const vec2 C = vec2( 1.0 / 6.0, 1.0 / 3.0 );
    const vec4 D = vec4( 0.0, 0.5, 1.0, 2.0 );

    // Corner of the simplex cell and offsets to its four corners.
    vec3 i  = floor( v + dot( v, C.yyy ) );
    vec3 x0 = v - i + dot( i, C.xxx );
    vec3 g  = step( x0.yzx, x0.xyz );
    vec3 l  = 1.0 - g;
    vec3 i1 = min( g.xyz, l.zxy );
    vec3 i2 = max( g.xyz, l.zxy );
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;

    // Hash of each corner.
    i = _m289( i );
    vec4 p = _perm( _perm( _perm( i.z + vec4( 0.0, i1.z, i2.z, 1.0 ) )
                           + i.y + vec4( 0.0, i1.y, i2.y, 1.0 ) )
                    + i.x + vec4( 0.0, i1.x, i2.x, 1.0 ) );

    // Gradients from a 7 x 7 grid mapped onto an octahedron.
    float n_ = 0.142857142857;
    vec3 ns  = n_ * D.wyz - D.xzx;
    vec4 j   = p - 49.0 * floor( p * ns.z * ns.z );
    vec4 x_  = floor( j * ns.z );
    vec4 y_  = floor( j - 7.0 * x_ );
    vec4 x   = x_ * ns.x + ns.yyyy;
    vec4 y   = y_ * ns.x + ns.yyyy;
    vec4 h   = 1.0 - abs( x ) - abs( y );
    vec4 b0  = vec4( x.xy, y.xy );
    vec4 b1  = vec4( x.zw, y.zw );
    vec4 s0  = floor( b0 ) * 2.0 + 1.0;
    vec4 s1  = floor( b1 ) * 2.0 + 1.0;
    vec4 sh  = -step( h, vec4( 0.0 ) );
    vec4 a0  = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1  = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0  = vec3( a0.xy, h.x );
    vec3 p1  = vec3( a0.zw, h.y );
    vec3 p2  = vec3( a1.xy, h.z );
    vec3 p3  = vec3( a1.zw, h.w );

    vec4 norm = _tis( vec4( dot( p0, p0 ), dot( p1, p1 ), dot( p2, p2 ), dot( p3, p3 ) ) );
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    // Kernel of each corner.
    vec4 m = max( 0.6 - vec4( dot( x0, x0 ), dot( x1, x1 ), dot( x2, x2 ), dot( x3, x3 ) ), 0.0 );
    m = m * m;
    return 42.0 * dot( m * m, vec4( dot( p0, x0 ), dot( p1, x1 ), dot( p2, x2 ), dot( p3, x3 ) ) );
}

// Five octaves of value noise, 0..1.
float fbm2( vec2 p )
{
    float s = 0.0;
    float a = 0.5;
    for( int k = 0; k < 5; ++k )
    {
        s += a * vnoise( p );
        p = rot2( 0.5 ) * p * 2.03 + 11.7;
        a *= 0.5;
    }
    return s / 0.96875;
}

// Four octaves of simplex noise, about 0..1 (the weights sum to 0.9375).
float fbm3( vec3 p )
{
    float s = 0.0;
    float a = 0.5;
    for( int k = 0; k < 4; ++k )
    {
        s += a * snoise( p );
        p = p * 2.02 + vec3( 5.1, 1.7, 9.3 );
        a *= 0.5;
    }
    return 0.5 + 0.5 * s / 0.9375;
}

// ---- colour and input ----

float luma( vec3 c ) { return dot( c, vec3( 0.299, 0.587, 0.114 ) ); }

// The input picture, premultiplied as the host delivers it.
vec4 srcPM( vec2 p ) { return texture( inputTexture, clamp( p, 0.0, 1.0 ) * maxUV ); }
// The host's input before the stabilisation smoothed its edge (main program).
vec4 hostPM( vec2 p ) { return texture( hostInput, clamp( p, 0.0, 1.0 ) * maxUV ); }

// From the host's input at p (amount 0) to the effect's premultiplied colour
// (1). From 0.999 up it is the effect's colour itself, as the variant that
// leaves the crossfade out (FX_NO_CROSSFADE) draws it without reading the
// host's input: the two draw the same picture there.
vec4 fxCrossfade( vec4 effectPM, vec2 p, float amount )
{
#ifdef FX_NO_CROSSFADE
    return effectPM;
#else
    return amount >= 0.999 ? effectPM : mix( hostPM( p ), effectPM, amount );
#endif
}

vec3 fxStraight( vec4 pm ) { return pm.a > 1e-4 ? pm.rgb / pm.a : vec3( 0.0 ); }

vec3 srcRGB( vec2 p ) { return fxStraight( srcPM( p ) ); }

// The person mask at full resolution, as "Scope", "Mask_Source" and
// "Luma_Key" choose it.
float maskAt( vec2 p )
{
    if( Scope < 0.5 )
        return 1.0;
    vec4 s = srcPM( p );
    int m  = int( Mask_Source + 0.5 );
    if( m == 1 )
        return smoothstep( Luma_Key - 0.04, Luma_Key + 0.04, luma( fxStraight( s ) ) ) * step( 1e-4, s.a );
    if( m == 2 )
        return 1.0;
    return s.a;
}

// Gradient of one channel of maskField in uv units; on the mask channels it
// points into the person.
vec2 fieldGrad( vec2 p, int ch )
{
    vec2 e  = fieldTexel * 1.5;
    float a = field( p + vec2( e.x, 0.0 ) )[ch];
    float b = field( p - vec2( e.x, 0.0 ) )[ch];
    float c = field( p + vec2( 0.0, e.y ) )[ch];
    float d = field( p - vec2( 0.0, e.y ) )[ch];
    return vec2( ( a - b ) / ( 2.0 * e.x ), ( c - d ) / ( 2.0 * e.y ) );
}

vec3 grad4( float t, vec3 a, vec3 b, vec3 c, vec3 d )
{
    t = clamp( t, 0.0, 1.0 ) * 3.0;
    if( t < 1.0 ) return mix( a, b, t );
    if( t < 2.0 ) return mix( b, c, t - 1.0 );
    return mix( c, d, t - 2.0 );
}

vec3 hex( int h )
{
    return vec3( float( ( h >> 16 ) & 255 ), float( ( h >> 8 ) & 255 ), float( h & 255 ) ) / 255.0;
}

// ---- premultiplied output ----

vec4 outPM( vec3 c, float a )
{
    a = clamp( a, 0.0, 1.0 );
    return vec4( clamp( c, 0.0, 1.0 ) * a, a );
}

// NaN and infinity are told apart by their exponent bits, which no compiler
// may fold away the way it may fold a self-comparison.
bool fxNonFinite( vec4 c )
{
    uvec4 e = floatBitsToUint( c ) & uvec4( 0x7f800000u );
    return any( equal( e, uvec4( 0x7f800000u ) ) );
}

// Always a valid premultiplied colour: transparent when anything is not
// finite, else clamped with rgb no larger than alpha.
vec4 safePM( vec4 c )
{
    if( fxNonFinite( c ) )
        return vec4( 0.0 );
    c = clamp( c, 0.0, 1.0 );
    return vec4( min( c.rgb, vec3( c.a ) ), c.a );
}

vec4 over( vec4 top, vec4 under ) { return top + under * ( 1.0 - top.a ); }
// ---------------------------------------------------------------- end common
