/*
 * Gives a program the inputs it shares with other passes, each texture on its fixed unit with the
 * matching sampler; StatePass::Draw calls it with the program already in use and unbinds the
 * textures itself.
 */
#include "pipeline/texture_units.h"

#include "pipeline/pass_draw.h"

namespace ffglqs
{

void BindFieldInputs( ffglex::ShaderProgram& program, PassTextures& textures, const FrameInputs& in,
                      const FieldTextures& fields )
{
    textures.Bind( kInputUnit, in.inputTexture );
    program.SetInt( "inputTexture", kInputUnit );
    program.SetVec2( "maxUV", in.maxUVx, in.maxUVy );
    textures.Bind( kMaskUnit, fields.maskField );
    program.SetInt( "maskField", kMaskUnit );
    program.SetVec2( "fieldTexel", 1.0f / static_cast< float >( fields.fieldSize.width ),
                     1.0f / static_cast< float >( fields.fieldSize.height ) );
    program.SetFloat( "beatClock", fields.beatClock );
    // Without motion, both the unit and the motionField sampler are left untouched.
    if( fields.withMotion )
    {
        textures.Bind( kMotionUnit, fields.motion );
        program.SetInt( "motionField", kMotionUnit );
    }
    textures.Bind( kPhysicsUnit, fields.physics );
    program.SetInt( "physField", kPhysicsUnit );
}

}  // namespace ffglqs
