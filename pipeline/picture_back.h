#pragma once
// Putting the picture back at full size: below a render scale of 1 the main
// pass draws the effect at a reduced size, and whichever pass draws that
// image up to the host's size (the output upscale, or the debris composite)
// lays the person's own picture back over it at full resolution
// (picture_back.glsl), moved by this frame's inertia shift as the main pass
// moved it.

#include <cstdint>

#include "pipeline/frame_inputs.h"
#include "pipeline/inertia_pass.h"
#include "pipeline/pass_draw.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs
{

// What the picture put back reads; `on` false draws the reduced image as it
// is. `picture` 0: the effect does not lay its picture on top, and where the
// picture covers is not known.
struct PictureBack
{
    bool on          = false;
    uint32_t picture = 0;  // the picture the main pass read, full size
    float maxUVx = 1.0f, maxUVy = 1.0f;
    int lowWidth = 0, lowHeight = 0;  // the reduced size
    uint32_t shift = 0;               // the inertia shift, 0 when the main pass moved nothing
    bool lumaKeyed = false;
    float lumaKey  = 0.12f;
};

// The picture put back over this frame's reduced image, or `on` false when
// the effect does not lay its picture on top or the image is not reduced;
// the picture is given whenever the effect lays it on top, so that the debris
// composite knows where it covers at any size.
PictureBack PictureBackFor( const FrameInputs& in, const InertiaPass& inertia, bool pictureOnTop );

// Sets the uniforms of picture_back.glsl in the bound `program`, the picture
// and the shift on texture units `firstUnit` and `firstUnit` + 1.
void SetPictureBack( ffglex::ShaderProgram& program, PassTextures& textures, const PictureBack& back, int firstUnit );

}  // namespace ffglqs
