#version 410 core
// Where a debris piece shows on screen and how far from its centre anything
// it draws can reach. The composite skips a piece beyond its reach, and the
// tile pass lists for every screen tile the pieces whose reach or floor
// shadow touches it; both read this one definition, so a tile never leaves
// out a piece that shows in it. Either program's own text follows this one.

uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mQuant;
uniform float mFlutA;
uniform float mFlutW;
// A composite made for one shape has it as a constant (DEBRIS_SHAPE), so the
// code of the other shapes drops out of it.
#ifdef DEBRIS_SHAPE
const int mShape = DEBRIS_SHAPE;
#else
uniform int mShape;
#endif

const float kCameraDistance = 2.0;  // frame heights

// How far each shape reaches from its centre while the piece is whole, in
// drawn sizes: the chunk, polygon, leaf, drop, grain and pixel end within
// about one size, the spark's streak grows 14 sizes per unit of stretched
// speed (1.75 x 8), the soft cloud and the star's glow fade below half an
// 8-bit step (at the brightest colour they can have) only at 1.8 and 4.4
// sizes. A melting piece's blur fades below half a step at 1.9 sizes.
const float kShapeReach[DEBRIS_SHAPES] = float[DEBRIS_SHAPES](1.0, 0.85, 1.1, 1.0, 1.8, 4.4, 1.75, 1.0, 1.0);
const float kMeltReach = 1.9;
// The floor shadow across, in projected sizes: further out it is below a
// twentieth of an 8-bit step.
const float kShadowReach = 4.0;

struct PieceView
{
    float persp;    // nearer is bigger
    vec2 centre;    // on screen, in (uv.x * aspect, uv.y)
    vec2 velocity;  // on screen
    float speed;
    float size0;    // projected size
    float endBlur;  // the last half of life melts into a blur
    float size;     // drawn size: grown with age and with the melt
    float reach;    // nothing the piece draws lies further from its centre
};

PieceView ViewPiece(vec4 s0, float life, float size, float z)
{
    PieceView v;
    vec2 C = vec2(aspect * 0.5, 0.5);
    v.persp = kCameraDistance / max(kCameraDistance + z, 0.35);
    v.centre = C + (vec2(s0.x * aspect, s0.y) - C) * v.persp;
    v.velocity = vec2(s0.z * aspect, s0.w) * v.persp;
    v.speed = length(v.velocity);
    v.size0 = size * v.persp;
    v.endBlur = 1.0 - smoothstep(0.0, 0.5, life);
    v.size = v.size0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * v.endBlur);

    // The shape, stretched along the motion and drawn over one frame of
    // shutter; shifted by the flutter; snapped to the pixel grid.
    float k = max(kShapeReach[clamp(mShape, 0, DEBRIS_SHAPES - 1)], v.endBlur > 0.0 ? kMeltReach : 0.0);
    float flutter = mFlutA / max(mFlutW, 1e-3) * v.persp;
    float snap = mQuant > 0.5 ? 0.71 * max(v.size, 0.004) : 0.0;
    v.reach = k * (v.size * (1.0 + mStretch * v.speed * 8.0) + 0.5 * v.speed * lastDt) + flutter + snap;
    return v;
}

// The soft shadow on the floor under a piece close to it, in the bottom
// band of the frame.
bool ShadowsFloor(float y)
{
    return y - 0.03 < 0.2;
}
