#pragma once
// What a frame reads once and hands to its passes, and the small value types
// the passes share.

#include <cstdint>

namespace ffglqs
{

// Width and height of a render target as the pass that owns it recorded them
// (0 x 0 = none).
struct TargetSize
{
    int width  = 0;
    int height = 0;

    bool operator==( const TargetSize& ) const = default;
};

// What one frame reads once and hands to every pass.
struct FrameInputs
{
    uint32_t inputTexture = 0;  // host input, replaced by the stabilised copy
    uint32_t hostTexture  = 0;  // host input as it arrived
    int hardwareWidth     = 0;  // allocated size of the host's input texture
    int hardwareHeight    = 0;
    float maxUVx          = 1.0f;
    float maxUVy          = 1.0f;
    int maskMode          = 0;  // 0 alpha, 1 luma key, 2 full frame
    float lumaKey         = 0.12f;
    int x = 0, y = 0, W = 0, H = 0;  // host viewport read at the frame's start
    float scale = 1.0f;
    int sW = 16, sH = 16;    // render-scaled size
    int h0           = 0;    // round( H * scale ) before the 16-row floor
    double now       = 0.0;  // host time
    float edgeSmooth = 0.8f;
    float keep       = 0.72f;
    bool person      = true;  // "Scope" is "Person" (or absent)
    bool reveal      = false;
    bool hostBlends  = false;  // the host left blending on: its framebuffer's draws blend
    // Parameters the passes read, as this frame found them.
    float motionSens  = 0.6f;
    float motionDecay = 0.92f;
    float inertia     = 1.0f;
    bool studio       = false;  // "Studio_3D" above 0.001
    bool volume       = false;  // the effect's "Volume_3D" above 0.001
    bool crossfade    = false;  // the effect's "Mix" below 0.999
};

// The analysis fields the effect's programs (pre, state, main) read, as the
// passes before them left them this frame.
struct FieldTextures
{
    uint32_t maskField = 0;
    TargetSize fieldSize;
    bool withMotion  = false;  // the framework owns motion
    uint32_t motion  = 0;
    uint32_t physics = 0;
    float beatClock  = 0.0f;
};

// Which target the main pass drew into.
enum class MainTarget
{
    Host,
    ScaledOffscreen,
    DebrisOffscreen,
};

// Puts the host's viewport of the frame back.
void RestoreViewport( const FrameInputs& in );

}  // namespace ffglqs
