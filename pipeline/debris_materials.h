#pragma once
// The debris materials: one constant row per kind of piece, holding both the
// simulation fields (how a piece is born, flies and collides) and the drawing
// fields (how it is shaped and lit). Every field goes to the shaders as the
// uniform of the same name.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "pipeline/debris_layout.h"

namespace ffglqs
{

struct DebrisMaterial
{
    const char* label;  // the "Material" option that selects the row
    float mG;           // gravity; 0 <= mG < 0.5 is a gentle random fall, negative rises
    float mTau;         // velocity relaxation time in seconds (air drag)
    float mInherit;     // share of the body's velocity a piece takes
    float mPop;         // outward kick from the surface
    float mSpin;        // spin rate
    float mFlutA;       // flutter amplitude
    float mFlutW;       // flutter angular speed
    float mStretch;     // stretch along the velocity
    float mExpand;      // growth over the piece's life
    float mTwinkle;     // twinkle strength
    float mAdditive;    // share of the colour that glows
    float mLife;        // life in seconds
    float mSizeMin;     // size range in frame heights
    float mSizeMax;
    float mSpawn;  // spawn-rate factor
    float mDrip;   // 1: drips from slow, downward-facing edges
    float mQuant;  // 1: pieces snap to a pixel grid
    float mTurb;   // random-walk turbulence
    DebrisShape mShape;
    float mSizeBy;   // violence makes pieces bigger (> 0) or smaller (< 0)
    float mRest;     // restitution
    float mFric;     // friction
    float mCollide;  // collision strength
};

inline constexpr int kDebrisMaterialCount = 10;

// clang-format off
inline constexpr std::array< DebrisMaterial, kDebrisMaterialCount > kDebrisMaterials{ {
    //  label          mG    mTau  mInh mPop  mSpin mFlutA mFlutW mStretch mExpand mTwinkle mAdd mLife mSizeMin mSizeMax mSpawn mDrip mQuant mTurb mShape        mSizeBy mRest mFric mCollide
    { "Fragment",    0.03f, 0.3f,  2.0f, 0.13f, 3.5f, 0.0f,  0.0f,  0.0f,   0.0f,   0.0f,   0.0f, 1.8f, 0.012f,  0.034f,  1.0f,  0.0f, 0.0f, 0.0f, kShapeChunk,    0.3f,  0.25f, 0.4f,  1.0f },
    { "Solid",       4.9f,  2.5f,  1.2f, 0.35f, 6.0f, 0.0f,  0.0f,  0.0f,   0.0f,   0.0f,   0.0f, 2.2f, 0.012f,  0.03f,   1.0f,  0.0f, 0.0f, 0.0f, kShapePolygon,  1.0f,  0.45f, 0.3f,  1.0f },
    { "Leaf Paper",  4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.0f,  0.0f,   0.0f,   0.0f,   0.0f, 3.0f, 0.016f,  0.032f,  1.0f,  0.0f, 0.0f, 0.0f, kShapeLeaf,     0.5f,  0.1f,  0.6f,  1.0f },
    { "Water",       4.9f,  1.5f,  1.3f, 0.45f, 0.0f, 0.0f,  0.0f,  0.12f,  0.0f,   0.0f,   0.0f, 1.4f, 0.004f,  0.012f,  2.2f,  1.0f, 0.0f, 0.0f, kShapeDrop,    -1.0f,  0.05f, 0.25f, 1.0f },
    { "Viscous",     4.9f,  0.9f,  0.9f, 0.15f, 0.0f, 0.0f,  0.0f,  0.25f,  0.0f,   0.0f,   0.0f, 1.6f, 0.008f,  0.022f,  1.0f,  1.0f, 0.0f, 0.0f, kShapeDrop,    -0.5f,  0.0f,  0.9f,  1.0f },
    { "Gas Fire",   -0.9f,  0.45f, 0.8f, 0.1f,  0.8f, 0.0f,  0.0f,  0.0f,   2.2f,   0.0f,   0.5f, 2.0f, 0.02f,   0.045f,  1.2f,  0.0f, 0.0f, 0.25f, kShapeCloud,    1.0f,  0.0f,  0.05f, 1.0f },
    { "Light",       0.0f,  0.35f, 0.7f, 0.08f, 0.0f, 0.0f,  0.0f,  0.0f,   0.0f,   1.0f,   1.0f, 1.0f, 0.006f,  0.016f,  1.6f,  0.0f, 0.0f, 0.05f, kShapeStar,     0.0f,  0.0f,  0.0f,  0.0f },
    { "Sparks",      2.2f,  0.7f,  1.6f, 0.3f,  0.0f, 0.0f,  0.0f,  0.35f,  0.0f,   0.3f,   1.0f, 0.9f, 0.004f,  0.01f,   2.0f,  0.0f, 0.0f, 0.0f, kShapeSpark,   -0.3f,  0.5f,  0.2f,  1.0f },
    { "Sand Dust",   4.9f,  0.22f, 1.1f, 0.15f, 0.0f, 0.0f,  0.0f,  0.05f,  0.0f,   0.0f,   0.0f, 1.6f, 0.003f,  0.007f,  3.0f,  0.0f, 0.0f, 0.02f, kShapeGrain,    0.0f,  0.2f,  0.5f,  1.0f },
    { "Digital",     3.0f,  0.6f,  1.0f, 0.12f, 0.0f, 0.0f,  0.0f,  0.0f,   0.0f,   0.0f,   0.0f, 1.2f, 0.008f,  0.02f,   1.2f,  0.0f, 1.0f, 0.0f, kShapePixel,    0.5f,  0.3f,  0.3f,  1.0f },
} };
// clang-format on

// "Material" option 0 is "None" (no debris), 1 "Auto" (the effect's own row),
// 2 and up the rows in order. The answer is always a valid row.
inline int DebrisMaterialRow( float materialOption, int autoRow )
{
    const long option = std::lround( materialOption );
    const long row    = option > 1 ? option - 2 : autoRow;
    return static_cast< int >( std::clamp( row, 0L, static_cast< long >( kDebrisMaterialCount - 1 ) ) );
}

}  // namespace ffglqs
