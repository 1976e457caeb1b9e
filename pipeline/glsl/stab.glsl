#version 410 core
// Input stabilisation: smooths the input's alpha over time. Small alpha
// changes are low-passed by amin per frame, changes of 0.45 or more pass at
// once; where the new alpha has vanished the previous colour is kept while
// the alpha fades. Works over the whole hardware texture.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture( inputTexture, uv );
    vec4 p = texture( prevTex, uv );
    float k = clamp( amin + smoothstep( 0.1, 0.45, abs( c.a - p.a ) ), 0.0, 1.0 );
    float as = warm > 0.5 ? mix( p.a, c.a, k ) : c.a;
    vec3 rgb;
    if( c.a > 0.02 )
        rgb = c.rgb / c.a;
    else if( p.a > 1e-3 )
        rgb = p.rgb / p.a;
    else
        rgb = vec3( 0.0 );
    fragColor = vec4( rgb * as, as );
}
