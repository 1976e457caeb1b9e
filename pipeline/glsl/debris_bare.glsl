// The debris composite where no piece shows: the effect image (with the
// picture put back at full size, picture_back.glsl), its colour limited to
// its alpha, exactly as the full composite gives it there. Drawn
// by the block quads over the blocks that list no piece, when the image
// cannot simply be copied to the output (it is smaller than the output, or
// the host blends).
in vec2 uvBlock;
out vec4 fragColor;

uniform sampler2D fxTex;  // this frame's effect image
uniform vec2 outputSize;  // pixels of the composite

void main()
{
    // The pixel's centre, as the composite takes it.
    vec4 o = withPictureBack(fxTex, (floor(uvBlock * outputSize) + 0.5) / outputSize);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
