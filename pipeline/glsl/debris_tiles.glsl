// Debris tiles: one texel per screen tile of the composite, listing the
// living pieces whose reach or floor shadow touches it, bit i of word
// i / 32 for piece i, from the piece views of this frame (debris_views.glsl).
out uvec4 tilePieces;

uniform sampler2D viewTex;  // per piece: centre, reach, shadow reach
uniform vec2 outputSize;    // pixels of the composite
uniform int tileSize;       // pixels per tile side

void main()
{
    // The tile's pixels from edge to edge: their centres, where the
    // composite looks, with half a pixel to spare.
    ivec2 tile = ivec2(gl_FragCoord.xy);
    vec2 lo = vec2(tile * tileSize) / outputSize;
    vec2 hi = min(vec2((tile + 1) * tileSize), outputSize) / outputSize;
    vec2 pLo = vec2(lo.x * aspect, lo.y);
    vec2 pHi = vec2(hi.x * aspect, hi.y);
    bool floorBand = lo.y < 0.08;

    uvec4 listed = uvec4(0u);
    for (int i = 0; i < DEBRIS_PIECES; ++i)
    {
        vec4 view = texelFetch(viewTex, ivec2(i, 0), 0);
        // Distance from the piece's centre to the nearest point of the tile.
        vec2 d = max(max(pLo - view.xy, view.xy - pHi), 0.0);
        bool reaches = view.z >= 0.0 && dot(d, d) <= view.z * view.z;
        bool shadows = floorBand && view.w >= 0.0 && d.x <= view.w;
        if (reaches || shadows)
            listed[i >> 5] |= 1u << uint(i & 31);
    }
    tilePieces = listed;
}
