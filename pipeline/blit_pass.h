#pragma once
// The blit: below a render scale of 1 the main pass draws into a shared
// offscreen at the render-scaled size, and this pass draws it up into the
// host's framebuffer at the host's viewport. Its program is made in an
// instance's first frame; until it is usable the main pass draws at full
// size into the host's framebuffer.

#include "pipeline/frame_inputs.h"
#include "pipeline/inertia_pass.h"
#include "pipeline/pass.h"
#include "pipeline/shared_targets.h"
#include "runtime/ScreenQuad.h"

namespace ffglqs
{

class BlitPass : public Pass
{
public:
    // The effect lays the picture over its layer: the blit puts it back at
    // full size over the upscaled layer (FXBase::PlacePictureOnTop).
    void PutPictureBack() { pictureOnTop = true; }

    void StartSelectable() override;
    bool FinishSelectable( bool waitForDriver ) override;
    void Release() override;
    std::vector< uint32_t > ObjectNames() const override;
    bool AnyProgramReady() const override { return program.IsReady() || unkeyed.IsReady(); }

    // The scaled offscreen at sW x sH for this frame's main pass; false when
    // the blit cannot run (no program yet, or no offscreen).
    bool Acquire( int sW, int sH );
    uint32_t Framebuffer() const { return offscreen.FramebufferId(); }
    // Draws the offscreen up; the picture put back is moved by this frame's
    // inertia shift, as the main pass moved it.
    void Draw( const FrameInputs& in, const InertiaPass& inertia, const ffglex::ScreenQuad& quad );

    // The offscreen's size as this frame acquired it (0 x 0 = none).
    TargetSize Size() const { return size; }
    const SharedTargetSlot& Offscreen() const { return offscreen; }

private:
    // The program without the luma key's arithmetic while the key is off,
    // the full one otherwise (or while the other is not built).
    ffglex::ShaderProgram& ProgramFor( bool lumaKeyed );

    bool pictureOnTop = false;
    ffglex::ShaderProgram program;  // reads the key mode from its uniforms
    ffglex::ShaderProgram unkeyed;  // built with PICTURE_UNKEYED
    // Shared with the other instances of the context that want this size.
    SharedTargetSlot offscreen;
    TargetSize size;
};

}  // namespace ffglqs
