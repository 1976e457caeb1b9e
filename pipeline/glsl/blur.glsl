#version 410 core
// Separable field blur. The horizontal pass blurs the mask (r) into the
// scratch target; the vertical pass blurs those rows into g (small kernel,
// sigma 2 texels) and b (large kernel, every third texel out to 21 texels).
// The large kernel's taps at 0 and +-3 texels are also the small kernel's and
// the centre, so each texel is read once: 21 reads instead of 25. The source
// has the target's size, so every tap is one whole texel: read exactly, the
// edge texel standing in for those beyond it.
out vec4 fragColor;

uniform sampler2D src;
uniform float passIndex;

vec4 tap( ivec2 p )
{
    return texelFetch( src, clamp( p, ivec2( 0 ), textureSize( src, 0 ) - 1 ), 0 );
}

void main()
{
    bool horizontal = passIndex < 0.5;
    ivec2 at = ivec2( gl_FragCoord.xy );
    ivec2 dir = horizontal ? ivec2( 1, 0 ) : ivec2( 0, 1 );

    vec4 wide[15];
    for( int i = -7; i <= 7; ++i )
        wide[i + 7] = tap( at + dir * 3 * i );
    vec4 c = wide[7];

    // The small kernel's taps in order; -3, 0 and 3 come from wide[].
    vec4 near[9];
    near[0] = tap( at - dir * 4 );
    near[1] = wide[6];
    near[2] = tap( at - dir * 2 );
    near[3] = tap( at - dir );
    near[4] = c;
    near[5] = tap( at + dir );
    near[6] = tap( at + dir * 2 );
    near[7] = wide[8];
    near[8] = tap( at + dir * 4 );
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
