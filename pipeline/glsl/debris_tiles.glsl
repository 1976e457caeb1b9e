// Debris tiles: one texel per screen tile of the composite, listing the
// living pieces whose reach or floor shadow touches the tile, bit i of word
// i / 32 for piece i. Follows the reach definitions (debris_reach.glsl).
out uvec4 tilePieces;

uniform sampler2D s0Tex;  // position, velocity
uniform sampler2D s1Tex;  // life, gravity, angle, spin
uniform sampler2D s2Tex;  // size, phase, spawned, life scale
uniform sampler2D s3Tex;  // depth, depth velocity, tilt, tilt speed
uniform vec2 outputSize;  // pixels of the composite
uniform int tileSize;     // pixels per tile side

const int kPieces = 96;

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
    for (int i = 0; i < kPieces; ++i)
    {
        vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        float life = s1.r;
        if (life <= 0.0)
            continue;
        vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        float size = texelFetch(s2Tex, ivec2(i, 0), 0).r;
        float z = texelFetch(s3Tex, ivec2(i, 0), 0).r;
        PieceView view = ViewPiece(s0, life, size, z);

        // Distance from the piece's centre to the nearest point of the tile;
        // the small margin covers the two programs rounding differently.
        vec2 d = max(max(pLo - view.centre, view.centre - pHi), 0.0);
        float reach = view.reach * 1.0001 + 1e-6;
        bool reaches = dot(d, d) <= reach * reach;
        bool shadows = floorBand && ShadowsFloor(s0.y) && d.x <= kShadowReach * view.size0 * 1.0001 + 1e-6;
        if (reaches || shadows)
            listed[i >> 5] |= 1u << uint(i & 31);
    }
    tilePieces = listed;
}
