#version 410 core
// The generic inertia shift low-passed at the scale of the body: one axis of
// a separable Gaussian, run along x from the padded block shifts and then
// along y into "inertiaField". Every tap lies on a texel centre, so each is
// one texel fetch; past the edge the source's edge texel stands in, as the
// edge clamp of linear filtering gives.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D srcTex;     // along x: the padded block shifts; along y: the x-blurred shift
uniform int axis;             // 0 along x, 1 along y
uniform int pad;              // srcTex texels left of the output's first column
uniform float sigma;          // kernel deviation in texels
uniform int radius;           // taps on each side

void main()
{
    ivec2 c = ivec2(gl_FragCoord.xy) + ivec2(pad, 0);
    ivec2 step = axis == 0 ? ivec2(1, 0) : ivec2(0, 1);
    ivec2 last = textureSize(srcTex, 0) - 1;
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int i = -radius; i <= radius; ++i)
    {
        float w = exp(-0.5 * float(i * i) / (sigma * sigma));
        sum += texelFetch(srcTex, clamp(c + step * i, ivec2(0), last), 0).rg * w;
        weights += w;
    }
    fragColor = vec4(sum / weights, 0.0, 1.0);
}
