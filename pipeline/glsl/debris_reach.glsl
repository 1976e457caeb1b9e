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
uniform float pixelSize;  // one pixel of the output, in frame heights
// A composite made for one shape has it as a constant (DEBRIS_SHAPE), so the
// code of the other shapes drops out of it.
#ifdef DEBRIS_SHAPE
const int mShape = DEBRIS_SHAPE;
#else
uniform int mShape;
#endif

const float kCameraDistance = 2.0;  // frame heights

// How far each shape reaches from its centre while the piece is whole, in
// drawn sizes, in shape order: the chunk, polygon, leaf, drop, grain and
// pixel end within about one size, the spark's streak grows 14 sizes per
// unit of stretched speed (1.75 x 8), the soft flame and the star's glow
// fade below half an 8-bit step (at the brightest colour they can have) only
// at 1.9 and 4.4 sizes. A melting piece's blur fades below half a step at
// 1.9 sizes.
const float kShapeReach[DEBRIS_SHAPES] = float[DEBRIS_SHAPES](1.0, 0.85, 1.1, 1.0, 1.9, 4.4, 1.75, 1.0, 1.0);
// The smallest drawn size of each shape, in output pixels: the star's core,
// the spark's streak and the grain are then at least three pixels across
// at any output size, also far off and dimmed, where their sizes in frame
// heights would make them a pixel or less.
const float kShapeMinPixels[DEBRIS_SHAPES] = float[DEBRIS_SHAPES](0.0, 0.0, 0.0, 0.0, 0.0, 8.0, 8.0, 2.0, 0.0);
// The share of its life over which a piece melts into a blur at its end;
// solid pieces stay whole until just before they vanish.
const float kShapeMelt[DEBRIS_SHAPES] = float[DEBRIS_SHAPES](0.5, 0.12, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5);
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
    float endBlur;  // the end of life melts into a blur
    float size;     // drawn size: grown with age and with the melt, at least the shape's few pixels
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
    int shape = clamp(mShape, 0, DEBRIS_SHAPES - 1);
    v.endBlur = 1.0 - smoothstep(0.0, kShapeMelt[shape], life);
    v.size = max(v.size0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * v.endBlur), kShapeMinPixels[shape] * pixelSize);

    // The shape, stretched along the motion and drawn over one frame of
    // shutter; shifted by the flutter; snapped to the pixel grid.
    float k = max(kShapeReach[shape], v.endBlur > 0.0 ? kMeltReach : 0.0);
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
