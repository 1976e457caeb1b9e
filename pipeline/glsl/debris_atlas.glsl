#version 410 core
// Debris sprite atlas: one tile per piece, DEBRIS_ATLAS_COLUMNS across and
// DEBRIS_ATLAS_ROWS up, piece i owning tile (i mod columns, i div columns). A piece born this frame captures the square of
// half-size "size" (frame heights) around its birth point from the effect
// image; every other tile is copied from the previous atlas.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;      // this frame's effect image
uniform sampler2D prevAtlas;  // the atlas of the previous frame
uniform sampler2D s0Tex;      // new particle state, stage 0 (position)
uniform sampler2D s2Tex;      // new particle state, stage 2 (size, spawned)
uniform float aspect;

const vec2 kTiles = vec2(float(DEBRIS_ATLAS_COLUMNS), float(DEBRIS_ATLAS_ROWS));

void main()
{
    vec2 t = floor(uv * kTiles);
    int i = int(t.y * kTiles.x + t.x);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (s2.b < 0.5)
    {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 pos = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    vec2 loc = fract(uv * kTiles) * 2.0 - 1.0;
    fragColor = texture(fxTex, pos + loc * s2.r * vec2(1.0 / aspect, 1.0));
}
