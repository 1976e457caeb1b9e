#pragma once
// The texture units of the framework's textures in the main, pre and state
// programs, with their sampler names. The units are fixed so the sampler
// uniforms of one program never collide.

#include <array>

#include "pipeline/frame_inputs.h"
#include "runtime/ShaderProgram.h"

namespace ffglqs
{

enum TextureUnit : int
{
    kInputUnit       = 0,
    kMaskUnit        = 1,
    kHostUnit        = 2,
    kMotionUnit      = 3,
    kPreUnit         = 4,
    kPhysicsUnit     = 5,
    kRevealUnit      = 6,
    kStateFilterUnit = 7,
    kStateUnit       = 8,
    kEchoUnit0       = 9,  // to 12: "echoTex0" .. "echoTex3"
    kReliefUnit      = 13,
    kInertiaUnit     = 15,
};

struct SamplerUnit
{
    int unit;
    const char* sampler;
};

// Every framework sampler, in the order the main pass unbinds them.
constexpr std::array< SamplerUnit, 15 > kFrameworkSamplers{ {
    { kPreUnit, "preTex" },
    { kStateUnit, "stateTex" },
    { kStateFilterUnit, "stateFilterTex" },
    { kEchoUnit0, "echoTex0" },
    { kEchoUnit0 + 1, "echoTex1" },
    { kEchoUnit0 + 2, "echoTex2" },
    { kEchoUnit0 + 3, "echoTex3" },
    { kPhysicsUnit, "physField" },
    { kRevealUnit, "revealField" },
    { kInertiaUnit, "inertiaField" },
    { kReliefUnit, "reliefField" },
    { kMotionUnit, "motionField" },
    { kHostUnit, "hostInput" },
    { kMaskUnit, "maskField" },
    { kInputUnit, "inputTexture" },
} };

// The sampler name of echo slot i (newest first).
constexpr const char* EchoSampler( int i )
{
    return kFrameworkSamplers[ 3 + i ].sampler;
}

class PassTextures;

// Binds the frame's input, the mask field, the beat clock, the motion and
// physics fields on their units and sets their samplers and texel sizes.
void BindFieldInputs( ffglex::ShaderProgram& program, PassTextures& textures, const FrameInputs& in,
                      const FieldTextures& fields );

}  // namespace ffglqs
