#version 410 core
// Output upscale: the scaled offscreen over the host viewport; linear
// filtering does the scaling.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main()
{
    fragColor = texture( src, uv );
}
