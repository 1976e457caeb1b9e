#pragma once
// Effect texts for the framework tests.

namespace fxtest
{

// Calls every function of the common library and each of the risky
// built-ins, so that every variant built from it exercises the whole library
// and the guarded maths.
inline const char* const kWholeLibraryEffect = R"glsl(
vec4 fxPre( vec2 uv )
{
    return vec4( bodyVelP( uv ), inertiaP( uv ) ) + preCell( uv ) + preAt( uv ) * preTexel.x;
}

vec4 fxState( vec2 uv )
{
    vec4 last = stateAt( uv ) * ( 1.0 - stateDt ) + stateCell( uv ) * stateTexel.x;
    return last + float( stateIter ) * 0.01;
}

vec3 everyHelper( vec2 uv )
{
    vec2 P = toP( uv );
    vec3 c = srcRGB( uv ) * luma( srcPM( uv ).rgb ) + vec3( maskAt( uv ) );
    c += motionAt( uv ).rgb + vec3( field( uv ).r, fieldGrad( uv, 1 ) );
    c += echoAt( echoCount, uv ).rgb * echoAge.x + vec3( beatClock * PX() * PI / TAU );
    c += vec3( hash11( P.x ), hash21( P ), hash22( P ).x ) + hash32( P );
    c += vec3( vnoise( P ), snoise( vec3( P, time ) ), fbm2( P ) ) * fbm3( vec3( P, 1.0 ) );
    c += grad4( uv.x, vec3( 0.0 ), vec3( 1.0, 0.0, 0.0 ), vec3( 0.0, 1.0, 0.0 ), hex( 0x336699 ) );
    c  = vol3D( c, uv, Volume_3D ) + vol3DPM( vec4( c, 1.0 ), uv, 0.5 ).rgb;
    c += rimTube3( uv, 0.5, c, c, vec3( 1.0 ), 0.5, 0.0, 0.5 ).rgb + make3DPM( vec4( c, 1.0 ), uv, 1.0, 1.0, 1.0 ).rgb;
    c += vec3( bodyVel( uv ), 0.0 ) + vec3( inertiaD( uv ), ASPECT() ) + vec3( toUV( P ), 0.0 );
    c.xy = rot2( time ) * c.xy;
    return c;
}

vec3 riskyMaths( vec3 c )
{
    float s = smoothstep( 0.2, 0.8, c.r ) + sqrt( c.g ) + pow( c.b, 2.2 ) + atan( c.r, c.g ) + atan( c.b );
    s += log( c.r ) + log2( c.g );
    vec3 n = normalize( c ) + pow( c, vec3( 0.5 ) ) + sqrt( c ) + log( c ) + log2( c );
    vec3 t = smoothstep( vec3( 0.0 ), vec3( 1.0 ), c ) + smoothstep( 0.0, 1.0, c );
    return n + t + s + vec3( normalize( c.xy ), 0.0 ) + normalize( vec4( c, 1.0 ) ).xyz;
}

void main()
{
    vec2 uv = i_uv / maxUV;
    vec3 c  = everyHelper( uv );
#ifdef FX_PRE
    c = vec3( 0.0 );
#endif
    vec3 col    = riskyMaths( c );
    float alpha = 1.0;
    hudOver( col, alpha, vec4( 0.1 ) );
    fragColor = safePM( over( outPM( col, alpha ), srcPM( fxUV0 ) ) );
}
)glsl";

}  // namespace fxtest
