// Frozen reference, not product code: the earlier two-pass inertia low-pass, compared with the pass.
#version 410 core
// The generic inertia shift, low-passed at the scale of the body once per
// frame on a grid a quarter of the field's size, in two separable Gaussian
// passes. Stage 0 turns the spring displacement into the shift (each tap the
// mean of a 4x4 block of field texels, limited, gated at rest, scaled by
// "Inertia") and blurs it along x; stage 1 blurs along y.
//
// A blur of a shift no longer than maxShift changes by at most maxShift times
// the sum of the kernel's steps from one texel to the next. The pipeline picks
// maxShift so that this slope stays well below 1 in every direction: the
// shifted sampling coordinate then never folds back on itself, and a figure
// is moved and stretched but never torn.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D srcTex;     // stage 0: physField (ba displacement); stage 1: the x-blurred shift
uniform vec2 srcTexel;        // texel of srcTex
uniform vec2 tapStep;         // one coarse texel along the blur, in uv
uniform float sigma;          // kernel deviation in coarse texels
uniform int radius;           // taps on each side
uniform float stage;
uniform float inertia;        // "Inertia"
uniform float aspXY;          // output width / height: uv x to picture heights
uniform float maxShift;       // longest shift, in picture heights

// The shift for the 4x4 block of field texels centred at p (a coarse texel
// centre lies on a field texel corner, so four bilinear taps one texel off
// diagonally average the block).
vec2 blockShift(vec2 p)
{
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
    return d;
}

void main()
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int i = -radius; i <= radius; ++i)
    {
        float w = exp(-0.5 * float(i * i) / (sigma * sigma));
        vec2 p = uv + float(i) * tapStep;
        sum += (stage < 0.5 ? blockShift(p) : texture(srcTex, p).rg) * w;
        weights += w;
    }
    fragColor = vec4(sum / weights, 0.0, 1.0);
}
