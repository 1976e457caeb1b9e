#pragma once
// The debris pass: kDebrisPieces pieces that break off the effect where the
// body moves, whose whole state lives in four one-row float textures
// advanced on the GPU once per frame, each carrying a sprite cut from the
// effect image where it was born. When debris is on, the main pass draws
// into this pass's offscreen; the pass then advances the pieces, lists for
// every screen tile the pieces that may show in it and composites the
// effect image and the listed pieces into the host's framebuffer. Its
// programs are made in an instance's first frame; the draws themselves,
// with their uniforms, are in debris_draws.

#include <array>
#include <cstdint>

#include "pipeline/debris_draws.h"
#include "pipeline/debris_layout.h"
#include "pipeline/debris_materials.h"
#include "pipeline/debris_tiles.h"
#include "pipeline/frame_inputs.h"
#include "pipeline/pass.h"
#include "pipeline/picture_back.h"
#include "pipeline/shared_targets.h"
#include "runtime/RenderTarget.h"
#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs
{

// What a debris frame reads besides the frame's inputs.
struct DebrisInputs
{
    float dt             = 1.0f / 60.0f;  // the frame step
    float amount         = 0.0f;          // "Debris"
    float materialOption = 0.0f;          // "Material"
    int autoRow          = 0;             // the effect's row for "Auto"
    float inertia        = 1.0f;          // "Inertia"
    float collide        = 1.0f;          // "Collide"
    float ground         = 1.0f;          // "Ground"
    bool useMotion       = false;         // the motion field exists
    uint32_t physics     = 0;             // body velocity
    uint32_t field       = 0;             // mask field
    uint32_t motion      = 0;             // the motion field, or the mask field without one
};

class DebrisPass : public Pass
{
public:
    void StartSelectable() override;
    bool FinishSelectable( bool waitForDriver ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override;

    // All six programs debris needs are usable.
    bool ProgramsReady() const;
    // The offscreen at w x h for this frame's main pass and the particle,
    // atlas and list targets; false = no debris this frame.
    bool Ensure( int w, int h );
    // The tile lists for an output of W x H, made ahead of the first frame
    // that needs them.
    void PrepareTiles( int W, int H ) { tiles.EnsureFor( W, H ); }
    uint32_t OffscreenFramebuffer() const { return offscreen.FramebufferId(); }

    // The effect lays the picture over its layer: below a render scale of 1
    // the composite puts it back at full size (FXBase::PlacePictureOnTop).
    void PutPictureBack() { pictureOnTop = true; }

    // The simulation and the atlas of one frame, then the composite into the
    // host's framebuffer at the host's viewport; the picture put back is
    // moved by this frame's inertia shift, as the main pass moved it.
    void Run( const FrameInputs& in, const DebrisInputs& debris, const InertiaPass& inertia,
              const ffglex::ScreenQuad& quad );
    // The tile lists and the composite of the current state, with the last
    // frame's material and step, into the bound framebuffer at the host's
    // viewport, with the picture put back over the effect image as `back`
    // says.
    void DrawComposite( const FrameInputs& in, const ffglex::ScreenQuad& quad, const PictureBack& back = {} );
    // The picture the last frame's composite put back and held the light of
    // pieces behind it out by.
    const PictureBack& LastPictureBack() const { return lastPictureBack; }

    // ---- for tests ----
    // The current entry of stage 0..3, the current atlas, the offscreen.
    const ffglex::RenderTarget& State( int stage ) const
    {
        return statePairs[ static_cast< size_t >( 2 * stage + index ) ];
    }
    const ffglex::RenderTarget& Atlas() const { return atlasPair[ static_cast< size_t >( index ) ]; }
    const SharedTargetSlot& Offscreen() const { return offscreen; }
    const DebrisTiles& Tiles() const { return tiles; }
    bool CompileFailed() const { return compileFailed; }
    // Frames that ran the debris passes since the instance was made.
    int32_t Frames() const { return frames; }
    // Both of the shape's composites, with and without the picture put back.
    bool ShapeCompositeReady( int shape ) const
    {
        return shapePrograms[ static_cast< size_t >( shape ) ].IsReady() &&
               shapePrograms[ static_cast< size_t >( shape + kShapeCount ) ].IsReady();
    }
    // Replaces a program's fragment text from the next start; null = the
    // built-in text.
    void ReplaceFragmentText( DebrisProgram program, const char* text )
    {
        replacedTexts[ static_cast< size_t >( program ) ] = text;
    }
    // The composite visits every piece, drawn by the composite for every
    // shape, instead of its tile's list with the shape's own composite.
    void VisitEveryPiece( bool every ) { everyPiece = every; }

private:
    // The composite made for one material shape (without the picture put
    // back when the frame does not put it back), or the one for every shape.
    ffglex::ShaderProgram& CompositeProgramFor( int shape, bool pictureBack );
    bool CreateTargets();
    std::array< ffglex::ShaderProgram*, kDebrisProgramCount > Programs();
    std::array< const ffglex::ShaderProgram*, kDebrisProgramCount > Programs() const;

    ffglex::ShaderProgram simProgram, atlasProgram, drawProgram, tileProgram, bareProgram, viewProgram;
    // The composite for each material shape, with the shape a constant: the
    // code of the other shapes drops out. Entry shape puts the picture back,
    // entry kShapeCount + shape draws the effect image as it is (frames at
    // full size). One that fails stays off until Release, and the composite
    // for every shape draws instead.
    std::array< ffglex::ShaderProgram, 2 * kShapeCount > shapePrograms;

    std::array< ffglex::RenderTarget, 8 > statePairs;  // four pairs: stage k = entries 2k, 2k + 1
    std::array< ffglex::RenderTarget, 2 > atlasPair;
    DebrisTiles tiles;
    // Shared with the other instances of the context that want this size.
    SharedTargetSlot offscreen;
    TargetSize offscreenSize;

    int index      = 0;
    float clock    = 0.0f;  // particle clock, wraps at 4096 s
    int32_t frames = 0;
    // The last frame's material and step, which the composite draws with.
    const DebrisMaterial* material = &kDebrisMaterials[ 0 ];
    float dt                       = 1.0f / 60.0f;

    // A program that failed to build keeps debris off until Release.
    bool compileFailed = false;
    std::array< const char*, kDebrisProgramCount > replacedTexts{};
    bool everyPiece   = false;
    bool pictureOnTop = false;
    PictureBack lastPictureBack;
};

}  // namespace ffglqs
