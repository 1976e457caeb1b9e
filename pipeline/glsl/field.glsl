#version 410 core
// Mask field: four taps per field texel of the input, averaging the person
// mask (r) and the premultiplied luma (a) so a downsampled mask stays smooth.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

float lum( vec3 c )
{
    return dot( c, vec3( 0.299, 0.587, 0.114 ) );
}

void main()
{
    vec2 o = 0.25 * fieldTexel;
    int mode = int( maskMode + 0.5 );
    float m = 0.0;
    float l = 0.0;
    for( int i = 0; i < 4; ++i )
    {
        vec2 sgn = vec2( ( i & 1 ) == 0 ? -1.0 : 1.0, ( i & 2 ) == 0 ? -1.0 : 1.0 );
        vec4 c = texture( inputTexture, clamp( uv + sgn * o, 0.0, 1.0 ) * maxUV );
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3( 0.0 );
        float y = lum( s );
        float mm;
        if( mode == 0 )
            mm = c.a;
        else if( mode == 1 )
            mm = smoothstep( lumaKey - 0.04, lumaKey + 0.04, y ) * step( 1e-4, c.a );
        else
            mm = 1.0;
        m += mm;
        l += y * c.a;
    }
    fragColor = vec4( m * 0.25, 0.0, 0.0, l * 0.25 );
}
