#version 410 core
// Full-resolution motion history for the reveal: h marks where the
// stabilised picture moved recently, raw (g) where it moved this frame.
//
// The history is 8-bit per channel, too coarse for a slow fade: h * decay
// stops shrinking once a frame's loss is under half a step. So r keeps h to
// the nearest 1/255 as before and b refines it by the remainder, in 1/255 of
// a step around 128/255: h = r + (b - 128/255) / 255, linear in the texels,
// so filtered reads decode as well. And h fades towards -1/255 rather than 0,
// which brings it to exactly 0 when the plain exponential would pass 1/256,
// at every frame rate.
//
// The pass draws at its inputs' size, so each of its reads is one whole
// texel, fetched as it is: a filtered read at a texel centre returns the
// same, for several times the work. Which texels changed since the last
// frame the stabilisation marked as it drew the copy, once per texel.
out vec4 fragColor;

uniform sampler2D changedTex;  // r 1 where the stabilised copy changed
uniform sampler2D histTex;
uniform float decay;
uniform float warm;

const float kFadeFloor = 1.0 / 255.0;

// The texel q, clamped to the edge as a filtered read is.
ivec2 edgeClamped(ivec2 q, sampler2D tex)
{
    return clamp(q, ivec2(0), textureSize(tex, 0) - 1);
}

float changedAt(ivec2 q)
{
    return texelFetch(changedTex, edgeClamped(q, changedTex), 0).r;
}

float historyAt(ivec2 q)
{
    vec4 t = texelFetch(histTex, edgeClamped(q, histTex), 0);
    return t.r + (t.b - 128.0 / 255.0) / 255.0;
}

// (r, b) of h: the nearest whole 1/255 step and the remainder.
vec2 splitHistory(float h)
{
    float steps = h * 255.0;
    float whole = floor(steps + 0.5);
    return vec2(whole / 255.0, ((steps - whole) * 255.0 + 128.0) / 255.0);
}

// The changed texels among the nine around p: two gathers of four, at the
// texel corners below left and above right of p, which both hold p itself
// (the first gather's y and the second's w are p), and the two corners they
// leave out. The marks are 0 or 1, so the sum is exact; gathers clamp to the
// edge as the fetches do.
float changedAround(ivec2 p)
{
    vec2 size = vec2(textureSize(changedTex, 0));
    vec4 belowLeft = textureGather(changedTex, vec2(p) / size, 0);
    vec4 aboveRight = textureGather(changedTex, (vec2(p) + 1.0) / size, 0);
    return dot(belowLeft, vec4(1.0)) + dot(aboveRight.xyz, vec3(1.0)) + changedAt(p + ivec2(1, -1)) +
           changedAt(p + ivec2(-1, 1));
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float n = changedAround(p);
    // Isolated changed texels do not count; five changed neighbours count
    // fully.
    float raw = smoothstep(2.5, 5.0, n) * warm;

    float hb = 0.5 * historyAt(p)
             + 0.125 * (historyAt(p + ivec2(2, 0))
                      + historyAt(p - ivec2(2, 0))
                      + historyAt(p + ivec2(0, 2))
                      + historyAt(p - ivec2(0, 2)));
    float h = clamp(max(raw, (hb + kFadeFloor) * decay - kFadeFloor), 0.0, 1.0);
    vec2 split = splitHistory(h);
    fragColor = vec4(split.x, raw, split.y, 1.0);
}
