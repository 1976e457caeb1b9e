#version 410 core
// Vertex stage of the debris composite, drawn tile by tile: one instance per
// screen tile, a quad over the tile's pixels carrying the tile's list. The
// quads of the tiles a draw does not take collapse outside the view, so
// their pixels never run its fragment stage.
uniform usampler2D tileTex;  // per tile, the pieces that may show there
uniform vec2 outputSize;     // pixels of the composite
uniform int tileSize;        // pixels per tile side
uniform int listedTiles;     // 1: the tiles whose list names a piece; 0: the others

out vec2 uvTile;
flat out uvec4 pieces;

const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main()
{
    ivec2 grid = textureSize(tileTex, 0);
    ivec2 tile = ivec2(gl_InstanceID % grid.x, gl_InstanceID / grid.x);
    pieces = texelFetch(tileTex, tile, 0);
    bool listed = any(notEqual(pieces.xyz, uvec3(0u)));
    // Neighbouring tiles compute their shared edge alike, so every pixel
    // belongs to exactly one quad.
    vec2 lo = vec2(tile * tileSize) / outputSize;
    vec2 hi = min(vec2((tile + 1) * tileSize), outputSize) / outputSize;
    uvTile = mix(lo, hi, kCorners[gl_VertexID]);
    gl_Position = listed == (listedTiles != 0) ? vec4(uvTile * 2.0 - 1.0, 0.0, 1.0) : vec4(-2.0, -2.0, 0.0, 1.0);
}
