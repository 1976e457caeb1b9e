// The picture put back at full size over an effect image drawn at a reduced
// size, for an effect that lays the input picture over its own layer: the
// detail the reduced size lost is added back (the full-size picture minus
// the picture as the reduced pass saw it), and along the picture's outline
// the layer behind it is recovered from the reduced image, so the outline
// is as sharp as the picture's own and the effect fills exactly what the
// picture leaves. Read by the output upscale and by the debris composite,
// which both draw a reduced effect image up to the host's size. The debris
// composite also asks where the picture covers, at any size.
uniform int pictureOnTop;      // 1: put the picture back at full size
uniform int pictureKnown;      // 1: pictureTex is the picture the effect lays over its layer
uniform sampler2D pictureTex;  // the picture the main pass read, full size
uniform vec2 maxUV;            // its texture coordinates of the picture's top-right corner
uniform vec2 lowSize;          // the reduced size in pixels
uniform sampler2D shiftTex;    // rg: the shift the main pass moved the picture by (uv)
uniform int shifted;           // 1 when the main pass moved the picture by shiftTex
uniform int lumaKeyed;         // the picture covers only where the luma key finds the person
uniform float lumaKey;

// A program built with PICTURE_UNKEYED is used only while the key is off: a
// software rasteriser runs the key's arithmetic for every read even where
// lumaKeyed skips it, five reads per pixel in the output upscale.
vec4 pictureAt(vec2 p)
{
    vec4 c = texture(pictureTex, clamp(p, 0.0, 1.0) * maxUV);
#ifndef PICTURE_UNKEYED
    if (lumaKeyed == 1)
    {
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float l = dot(s, vec3(0.299, 0.587, 0.114));
        c *= smoothstep(lumaKey - 0.04, lumaKey + 0.04, l) * step(1e-4, c.a);
    }
#endif
    return c;
}

// How much of the output at uv the picture covers, as the effect laid it
// (moved by the shift, keyed as the effect keys it); `otherwise` when the
// picture is not known.
float pictureCover(vec2 uv, float otherwise)
{
    if (pictureKnown == 0)
        return otherwise;
    vec2 shift = shifted == 1 ? texture(shiftTex, uv).rg : vec2(0.0);
    return pictureAt(uv - shift).a;
}

// The reduced effect image `low` at uv (0..1 over the output), with the
// picture put back when pictureOnTop is 1; valid premultiplied colour.
vec4 withPictureBack(sampler2D low, vec2 uv)
{
    if (pictureOnTop == 0)
        return texture(low, uv);
    vec2 shift = shifted == 1 ? texture(shiftTex, uv).rg : vec2(0.0);

    // The four reduced pixels around this one (the edge pixels repeated past
    // the border, as the edge clamp of linear filtering does), their bilinear
    // weights, and the picture as the reduced pass saw it at their centres.
    vec2 q = uv * lowSize - 0.5;
    vec2 f = fract(q);
    ivec2 top = ivec2(lowSize) - 1;
    ivec2 k[4];
    k[0] = clamp(ivec2(floor(q)), ivec2(0), top);
    k[1] = clamp(ivec2(floor(q)) + ivec2(1, 0), ivec2(0), top);
    k[2] = clamp(ivec2(floor(q)) + ivec2(0, 1), ivec2(0), top);
    k[3] = clamp(ivec2(floor(q)) + ivec2(1, 1), ivec2(0), top);
    float w[4] = float[4]((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);

    // Each reduced pixel holds the picture it saw over the layer behind it,
    // which shows through by the picture's openness there: out - seen =
    // behind * open. The layer behind is fitted to the four by least squares,
    // so the most open ones (just outside the outline) decide it.
    vec4 reduced = vec4(0.0), seen = vec4(0.0), fit = vec4(0.0);
    float information = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        vec4 out_i = texelFetch(low, k[i], 0);
        vec4 seen_i = pictureAt((vec2(k[i]) + 0.5) / lowSize - shift);
        float open = 1.0 - seen_i.a;
        reduced += out_i * w[i];
        seen += seen_i * w[i];
        fit += (out_i - seen_i) * open * w[i];
        information += open * open * w[i];
    }
    vec4 behind = fit / max(information, 1e-4);
    // Where all four are covered the layer behind is unknown and only the
    // picture's detail is added.
    float known = smoothstep(0.005, 0.03, information);

    vec4 full = pictureAt(uv - shift);
    vec4 c = reduced + (full - seen) + behind * (seen.a - full.a) * known;
    c = clamp(c, 0.0, 1.0);
    return vec4(min(c.rgb, vec3(c.a)), c.a);
}
