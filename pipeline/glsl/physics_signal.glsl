#version 410 core
// Once per field texel, what the optical flow's window points read: the
// gradient of the tracked signal and its change since the previous frame.
// The target is the field with a margin of `margin` texels on every side,
// filled as the fields' edge clamp extends them, so that the physics pass can
// read every window point from here, at the border too, and get the numbers
// it would get from six linearly filtered samples of the fields.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;   // smoothed mask field of this frame
uniform sampler2D physVTex;   // b soft mask, a luma of the previous frame
uniform vec2 fieldTexel;
uniform float dt;
uniform int margin;           // texels added on each side

ivec2 clampToField(ivec2 p)
{
    return clamp(p, ivec2(0), textureSize(fieldTex, 0) - 1);
}

float signalAt(ivec2 p)
{
    vec4 f = texelFetch(fieldTex, clampToField(p), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy) - margin;
    float step = max(dt, 1e-4);
    float gx = (signalAt(p + ivec2(1, 0)) - signalAt(p - ivec2(1, 0))) / (2.0 * fieldTexel.x);
    float gy = (signalAt(p + ivec2(0, 1)) - signalAt(p - ivec2(0, 1))) / (2.0 * fieldTexel.y);
    vec4 v = texelFetch(physVTex, clampToField(p), 0);
    float t = (signalAt(p) - (0.75 * v.b + 0.25 * v.a)) / step;
    fragColor = vec4(gx, gy, t, 0.0);
}
