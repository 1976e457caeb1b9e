#version 410 core
// Separable field blur. The horizontal pass blurs the mask (r) into the
// scratch target; the vertical pass blurs those rows into g (small kernel,
// sigma 2 texels) and b (large kernel, every third texel out to 21 texels).
// The large kernel's taps at 0 and +-3 texels are also the small kernel's and
// the centre, so each texel is read once: 21 reads instead of 25.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

void main()
{
    bool horizontal = passIndex < 0.5;

    vec4 wide[15];
    for( int i = -7; i <= 7; ++i )
        wide[i + 7] = texture( src, uv + dir * 3.0 * float( i ) );
    vec4 c = wide[7];

    // The small kernel's taps in order; -3, 0 and 3 come from wide[].
    vec4 near[9];
    near[0] = texture( src, uv - dir * 4.0 );
    near[1] = wide[6];
    near[2] = texture( src, uv - dir * 2.0 );
    near[3] = texture( src, uv - dir );
    near[4] = c;
    near[5] = texture( src, uv + dir );
    near[6] = texture( src, uv + dir * 2.0 );
    near[7] = wide[8];
    near[8] = texture( src, uv + dir * 4.0 );
    float small = 0.0;
    float smallWeights = 0.0;
    for( int i = -4; i <= 4; ++i )
    {
        float w = exp( -float( i * i ) / 8.0 );
        small += ( horizontal ? near[i + 4].r : near[i + 4].g ) * w;
        smallWeights += w;
    }

    float large = 0.0;
    float largeWeights = 0.0;
    for( int i = -7; i <= 7; ++i )
    {
        float w = exp( -float( i * i ) / 32.0 );
        large += ( horizontal ? wide[i + 7].r : wide[i + 7].b ) * w;
        largeWeights += w;
    }

    fragColor = vec4( c.r, small / smallWeights, large / largeWeights, c.a );
}
