// Debris piece views: one texel per piece, where the living piece shows and
// how far its reach and its floor shadow extend, worked out once a frame so
// that the tile pass compares each tile with them instead of working them out
// again for every tile. Follows the reach definitions (debris_reach.glsl).
out vec4 pieceView;  // centre (xy), reach (z), shadow reach (w); z < 0 dead, w < 0 no shadow

uniform sampler2D s0Tex;  // position, velocity
uniform sampler2D s1Tex;  // life, gravity, angle, spin
uniform sampler2D s2Tex;  // size, phase, spawned, life scale
uniform sampler2D s3Tex;  // depth, depth velocity, tilt, tilt speed

void main()
{
    ivec2 piece = ivec2(int(gl_FragCoord.x), 0);
    float life = texelFetch(s1Tex, piece, 0).r;
    vec4 s0 = texelFetch(s0Tex, piece, 0);
    float size = texelFetch(s2Tex, piece, 0).r;
    float z = texelFetch(s3Tex, piece, 0).r;
    PieceView view = ViewPiece(s0, life, size, z);
    // The small margins cover the tile pass and the composite rounding
    // differently.
    bool living = life > 0.0;
    float reach = living ? view.reach * 1.0001 + 1e-6 : -1.0;
    float shadow = living && ShadowsFloor(s0.y) ? kShadowReach * view.size0 * 1.0001 + 1e-6 : -1.0;
    pieceView = vec4(view.centre, reach, shadow);
}
