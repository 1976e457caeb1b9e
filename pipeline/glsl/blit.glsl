// Output upscale: the main pass's output at the reduced render size over the
// host viewport; linear filtering does the scaling, and the picture is put
// back at full size when the effect lays it over its layer (follows
// picture_back.glsl).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;  // main pass output at the reduced size

void main()
{
    fragColor = withPictureBack(src, uv);
}
