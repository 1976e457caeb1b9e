#version 410 core
// Once per field texel, what the body physics samples around every texel, in
// one texture: the previous body velocity (rg) and this frame's soft mask (b)
// and luma (a). It has the field's size and the fields' filtering, so one
// filtered read of it gives at any point what a read of the body velocity and
// a read of the mask field gave there.
out vec4 fragColor;

uniform sampler2D fieldTex;   // smoothed mask field of this frame
uniform sampler2D physTex;    // rg body velocity (previous)

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    fragColor = vec4(texelFetch(physTex, p, 0).rg, texelFetch(fieldTex, p, 0).ga);
}
