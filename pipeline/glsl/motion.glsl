#version 410 core
// Field-rate motion: a fading, spreading trail of recent change (r), the raw
// change of this frame (g) and the field-rate luma (b) that the next frame
// compares against.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

float lum(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

float inputLum(vec2 p)
{
    return lum(texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb);
}

// The previous field has this target's size: its texels are read exactly,
// the edge texel standing in for those beyond it.
vec4 previous(ivec2 p)
{
    return texelFetch(prevTex, clamp(p, ivec2(0), textureSize(prevTex, 0) - 1), 0);
}

void main()
{
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (inputLum(uv + vec2(-o.x, -o.y)) + inputLum(uv + vec2(o.x, -o.y))
                     + inputLum(uv + vec2(-o.x, o.y)) + inputLum(uv + vec2(o.x, o.y)));

    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 p = previous(at);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (previous(at + ivec2(1, 0)).r + previous(at - ivec2(1, 0)).r
                     + previous(at + ivec2(0, 1)).r + previous(at - ivec2(0, 1)).r);
    // The trail diffuses into its neighbours and fades; it never sticks.
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
