#version 410 core
// Separable field blur. The horizontal pass blurs the mask (r) into the
// scratch target; the vertical pass blurs those rows into g (small kernel,
// sigma 2 texels) and b (large kernel, every third texel out to 21 texels).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    vec4 c = texture( src, uv );
    bool horizontal = passIndex < 0.5;

    float small = 0.0;
    float smallWeights = 0.0;
    for( int i = -4; i <= 4; ++i )
    {
        vec4 s = texture( src, uv + dir * float( i ) );
        float w = exp( -float( i * i ) / 8.0 );
        small += ( horizontal ? s.r : s.g ) * w;
        smallWeights += w;
    }

    float large = 0.0;
    float largeWeights = 0.0;
    for( int i = -7; i <= 7; ++i )
    {
        vec4 s = texture( src, uv + dir * 3.0 * float( i ) );
        float w = exp( -float( i * i ) / 32.0 );
        large += ( horizontal ? s.r : s.b ) * w;
        largeWeights += w;
    }

    fragColor = vec4( c.r, small / smallWeights, large / largeWeights, c.a );
}
