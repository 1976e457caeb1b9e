#version 410 core
// The studio look's relief gradients once per mask field texel, with a
// border of three texels all round: the differences of the field two texels
// either side, which the look would otherwise read four times at every
// pixel. They are linear in the field's texels, so one filtered read of this
// target between its texels is what those four filtered reads of the field
// give there, but for rounding; the border holds what reads clamped to the
// field's edge hold, so pixels moved past the edge read the same too.
out vec4 fragColor;

uniform sampler2D fieldTex;  // the smoothed mask field of this frame

const int kBorder = 3;

// Field texel j, the index clamped as a read clamped to the edge is.
vec4 fieldAt( ivec2 j )
{
    return texelFetch( fieldTex, clamp( j, ivec2( 0 ), textureSize( fieldTex, 0 ) - 1 ), 0 );
}

void main()
{
    ivec2 j = ivec2( gl_FragCoord.xy ) - kBorder;
    vec4 x1 = fieldAt( j + ivec2( 2, 0 ) );
    vec4 x0 = fieldAt( j - ivec2( 2, 0 ) );
    vec4 y1 = fieldAt( j + ivec2( 0, 2 ) );
    vec4 y0 = fieldAt( j - ivec2( 0, 2 ) );
    // The body gradient (wide blur 0.65, soft blur 0.35) and the luma's.
    fragColor = vec4( x1.b * 0.65 + x1.g * 0.35 - x0.b * 0.65 - x0.g * 0.35,
                      y1.b * 0.65 + y1.g * 0.35 - y0.b * 0.65 - y0.g * 0.35, x1.a - x0.a, y1.a - y0.a );
}
