#version 410 core
// Temporal smoothing of the mask field: small changes (keying noise) are
// low-passed by amin per frame, changes of 0.35 or more are taken at once.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec4 c = texture( curTex, uv );
    if( warm < 0.5 )
    {
        fragColor = c;
        return;
    }
    vec4 p = texture( prevTex, uv );
    vec4 a = clamp( vec4( amin ) + smoothstep( vec4( 0.06 ), vec4( 0.35 ), abs( c - p ) ), 0.0, 1.0 );
    fragColor = mix( p, c, a );
}
