#version 410 core
// Low-passes the spring displacement once per frame at field size, for
// outputs too large to take the nine taps per pixel in the main program.
// The taps match the main program's own low-pass exactly.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;

const float kGoldenAngle = 2.39996;

void main()
{
    vec2 sum = vec2(0.0);
    float weights = 0.0;
    for (int k = 0; k < 9; ++k)
    {
        float angle = kGoldenAngle * float(k);
        float radius = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(angle) * radius * aspYX, sin(angle) * radius);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        weights += w;
    }
    fragColor = vec4(sum / weights, 0.0, 1.0);
}
