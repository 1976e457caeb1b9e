#version 410 core
// The generic inertia shift before its low-pass, once per texel of a grid a
// quarter of the field's size: the spring displacement averaged over the 4x4
// block of field texels around the grid texel, limited, gated at rest and
// scaled by "Inertia". The grid runs `pad` texels beyond the field on the left
// and right, where the blur along x reaches, and the field's edge clamp
// extends the displacement there.
//
// The blur that follows changes a shift no longer than maxShift by at most
// maxShift times the sum of its kernel's steps from one texel to the next.
// The pipeline picks maxShift so that this slope stays well below 1 in every
// direction: the shifted sampling coordinate then never folds back on itself,
// and a figure is moved and stretched but never torn.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D srcTex;     // physField: ba spring displacement
uniform vec2 srcTexel;        // texel of srcTex
uniform vec2 coarseSize;      // the grid without its padding, in texels
uniform int pad;              // grid texels added on the left and on the right
uniform float inertia;        // "Inertia"
uniform float aspXY;          // output width / height: uv x to picture heights
uniform float maxShift;       // longest shift, in picture heights

void main()
{
    // The centre of this grid texel in field uv; a grid texel centre lies on
    // a field texel corner, so four bilinear taps one texel off diagonally
    // average the block.
    vec2 p = (gl_FragCoord.xy - vec2(float(pad), 0.0)) / coarseSize;
    vec2 e = srcTexel;
    vec2 d = 0.25 * (texture(srcTex, p + vec2(-e.x, -e.y)).ba + texture(srcTex, p + vec2(e.x, -e.y)).ba +
                     texture(srcTex, p + vec2(-e.x, e.y)).ba + texture(srcTex, p + vec2(e.x, e.y)).ba);
    float dl = length(d);
    if (dl > 0.02)
        d *= 0.02 / dl;
    // A body at rest must not jitter: fade small displacements out.
    d *= smoothstep(0.0015, 0.005, dl) * inertia;
    float lengthP = length(vec2(d.x * aspXY, d.y));
    if (lengthP > maxShift)
        d *= maxShift / lengthP;
    fragColor = vec4(d, 0.0, 1.0);
}
