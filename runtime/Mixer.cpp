/*
 * Draws the quad once with two input textures bound for the fragment shader. The constructor sets
 * the shader text and one parameter, which AcquireGL later builds into the program. Each frame,
 * RunFrame loads the built-in and parameter uniforms first, then RenderFrame adds the samplers and
 * UV scales.
 */
#include "runtime/Mixer.h"

#include "runtime/BindingScopes.h"
#include "runtime/Effect.h"

namespace ffglqs {

namespace {

const char* const kMixerHeaderLines =
    "\t\tuniform sampler2D textureDest;\n"
    "\t\tuniform sampler2D textureSrc;\n"
    "\t\tin vec2 i_uv_dest;\n"
    "\t\tin vec2 i_uv_src;\n";

// Each texture has its own UV scale: with maxUVSrc.x at 0.75, the quad's right edge (vUV.x = 1)
// reads the source at 0.75.
const char* const kMixerVertexShader = R"(
		#version 410 core
		uniform vec2 maxUVDest;
		uniform vec2 maxUVSrc;

		layout( location = 0 ) in vec4 vPosition;
		layout( location = 1 ) in vec2 vUV;

		out vec2 i_uv_dest;
		out vec2 i_uv_src;

		void main()
		{
		gl_Position = vPosition;
		i_uv_dest = vUV * maxUVDest;
		i_uv_src = vUV * maxUVSrc;
		}
)";

}  // namespace

Mixer::Mixer(bool supportsTopLeftTextures) : Plugin(supportsTopLeftTextures)
{
    SetMinInputs(2);
    SetMaxInputs(2);
    // Must be in place before AcquireGL, since BuildFragmentSource copies the header ahead of the
    // parameter uniforms and body.
    fragmentHeader += kMixerHeaderLines;
    vertexSource = kMixerVertexShader;
    PublishParam(Param::Make("mixVal", 0.5f));
}

FFResult Mixer::RenderFrame(const FrameData& frameData)
{
    if (frameData.inputCount <= 1 || !frameData.inputs || !frameData.inputs[0] || !frameData.inputs[1])
        return FF_RESULT_FAILURE;
    const TextureRecord& dest = *frameData.inputs[0];
    const TextureRecord& src = *frameData.inputs[1];
    float destU = 0.0f, destV = 0.0f, srcU = 0.0f, srcV = 0.0f;
    if (!InputMaxUV(dest, destU, destV) || !InputMaxUV(src, srcU, srcV))
        return FF_RESULT_FAILURE;

    ffglex::ScopedProgramBinding useProgram(program.ProgramId());
    {
        ffglex::ScopedActiveTexture unit0(0);
        ffglex::Scoped2DTextureBinding bindDest(dest.handle);
        ffglex::ScopedActiveTexture unit1(1);
        ffglex::Scoped2DTextureBinding bindSrc(src.handle);
        // The sampler values must match the units bound above.
        program.SetInt("textureDest", 0);
        program.SetVec2("maxUVDest", destU, destV);
        program.SetInt("textureSrc", 1);
        program.SetVec2("maxUVSrc", srcU, srcV);
        quad.Draw();
        // bindSrc unbinds on unit 1, unit1 makes unit 0 active, bindDest
        // unbinds on unit 0.
    }
    return FF_RESULT_SUCCESS;
}

}  // namespace ffglqs
