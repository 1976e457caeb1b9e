#version 410 core
// Vertex stage of the debris composite, drawn block by block: one instance
// per square of blockTiles x blockTiles screen tiles, a quad over the
// block's pixels. The composite is drawn over the blocks that list a piece,
// the bare effect image over those that list none; the other quads collapse
// outside the view. So every pixel is drawn once, and a host that blends
// blends it once. One texel per vertex: the vertex stage may run on the
// host's thread.
uniform usampler2D tileTex;   // per tile, the pieces that may show there
uniform usampler2D blockTex;  // per block, the pieces that may show there
uniform vec2 outputSize;      // pixels of the composite
uniform int tileSize;         // pixels per tile side
uniform int blockTiles;       // tiles per block side
uniform bool listedBlocks;    // true: the blocks that list a piece; false: the others

out vec2 uvBlock;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main()
{
    ivec2 tiles = textureSize(tileTex, 0);
    int across = textureSize(blockTex, 0).x;
    ivec2 block = ivec2(gl_InstanceID % across, gl_InstanceID / across);
    ivec2 first = block * blockTiles;
    ivec2 last = min(first + blockTiles, tiles) - 1;
    bool listed = any(notEqual(texelFetch(blockTex, block, 0).xyz, uvec3(0u)));
    // Neighbouring blocks compute their shared edge alike, so every pixel
    // belongs to exactly one quad.
    vec2 lo = vec2(first * tileSize) / outputSize;
    vec2 hi = min(vec2((last + 1) * tileSize), outputSize) / outputSize;
    uvBlock = mix(lo, hi, kCorners[gl_VertexID]);
    gl_Position = listed == listedBlocks ? vec4(uvBlock * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
