#version 410 core
// Input stabilisation: smooths the input's alpha over time. Small alpha
// changes are low-passed by amin per frame, changes of 0.45 or more pass at
// once; where the new alpha has vanished the previous colour is kept while
// the alpha fades. Works over the whole hardware texture.
//
// The copy is 8-bit: a low-passed step smaller than half of 1/255 would
// round back to the previous alpha, so an alpha fading out (a figure that
// has left) would stick at a few steps above 0 for good. Every frame the
// alpha therefore moves at least one step towards the input's, never past it.
//
// The pass builds this text twice: with STAB_EXACT defined it reads the
// input's and the copy's texels exactly, for a copy of the input's own size,
// where every read lies on a texel centre; without, it filters, for a copy
// smaller than the input. With STAB_CHANGES as well it also writes, for the
// motion reveal, whether the texel changed since the last frame.
in vec2 uv;
layout( location = 0 ) out vec4 fragColor;

#ifdef STAB_CHANGES
// r 1 where the stored copy changed: in luma, or in alpha alone (keying)
// with a slightly lower weight. The reveal counts these around each texel.
layout( location = 1 ) out vec4 changedOut;
uniform float thr;

float lum( vec3 c )
{
    return dot( c, vec3( 0.299, 0.587, 0.114 ) );
}

// The 8-bit value the copy stores for x, rounded as the rasteriser stores
// it: x * 255 / 256 to the nearest 1/256, ties to even.
vec4 stored( vec4 x )
{
    vec4 scaled = clamp( x, 0.0, 1.0 ) * ( 255.0 / 256.0 );
    return roundEven( scaled * 256.0 ) / 255.0;
}

void writeChanged( vec4 written, vec4 before )
{
    vec4 now = stored( written );
    changedOut = vec4( step( thr, max( abs( lum( now.rgb ) - lum( before.rgb ) ), abs( now.a - before.a ) * 0.8 ) ),
                       0.0, 0.0, 1.0 );
}
#endif

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

#ifdef STAB_EXACT
vec4 readAt( sampler2D image )
{
    return texelFetch( image, ivec2( gl_FragCoord.xy ), 0 );
}
#else
vec4 readAt( sampler2D image )
{
    return texture( image, uv );
}
#endif

void main()
{
    vec4 c = readAt( inputTexture );
    vec4 p = readAt( prevTex );
    float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
    float as = c.a;
    if( warm > 0.5 )
    {
        float gap  = c.a - p.a;
        float move = max( abs( gap ) * k, 1.0 / 255.0 );
        as         = p.a + sign( gap ) * min( move, abs( gap ) );
    }
    vec3 rgb;
    if( c.a > 0.02 )
        rgb = c.rgb / c.a;
    else if( p.a > 1e-3 )
        rgb = p.rgb / p.a;
    else
        rgb = vec3( 0.0 );
    fragColor = vec4( rgb * as, as );
#ifdef STAB_CHANGES
    // Against the copy's own texel, as stored.
    writeChanged( fragColor, texelFetch( prevTex, ivec2( gl_FragCoord.xy ), 0 ) );
#endif
}
