/*
 * Draws a quad with the plugin's program, reading from the first input texture. The constructor
 * fixes the input count at one and supplies the shader pieces; each frame then checks the input,
 * binds program and texture in scopes and sets the uniforms before the draw.
 */
#include "runtime/Effect.h"

#include "runtime/BindingScopes.h"

namespace ffglqs {

namespace {

const char* const kEffectHeaderLines =
    "\t\tin vec2 i_uv;\n"
    "\t\tuniform sampler2D inputTexture;\n";

const char* const kEffectVertexShader = R"(
		#version 410 core
		uniform vec2 maxUV;

		layout( location = 0 ) in vec4 vPosition;
		layout( location = 1 ) in vec2 vUV;

		out vec2 i_uv;

		void main()
		{
		gl_Position = vPosition;
		i_uv = vUV * maxUV;
		}
)";

}  // namespace

bool InputMaxUV(const TextureRecord& input, float& u, float& v)
{
    if (input.hardwareWidth == 0 || input.hardwareHeight == 0)
        return false;
    // An image 1920 wide in a texture 2048 wide gives u = 0.9375, so sampling stops where the
    // filled part ends.
    u = static_cast<float>(input.width) / static_cast<float>(input.hardwareWidth);
    v = static_cast<float>(input.height) / static_cast<float>(input.hardwareHeight);
    return true;
}

Effect::Effect(bool supportsTopLeftTextures) : Plugin(supportsTopLeftTextures)
{
    SetMinInputs(1);
    SetMaxInputs(1);
    fragmentHeader += kEffectHeaderLines;
    vertexSource = kEffectVertexShader;
}

FFResult Effect::RenderFrame(const FrameData& frameData)
{
    if (frameData.inputCount == 0 || !frameData.inputs || !frameData.inputs[0])
        return FF_RESULT_FAILURE;
    const TextureRecord& input = *frameData.inputs[0];
    float maxU = 0.0f, maxV = 0.0f;
    // A zero allocated size would make "maxUV" infinite or NaN.
    if (!InputMaxUV(input, maxU, maxV))
        return FF_RESULT_FAILURE;

    // The scopes end in reverse order: the texture is unbound while unit 0 is active, before the
    // program is let go.
    ffglex::ScopedProgramBinding useProgram(program.ProgramId());
    ffglex::ScopedActiveTexture unit(0);
    ffglex::Scoped2DTextureBinding bindInput(input.handle);
    program.SetInt("inputTexture", 0);
    program.SetVec2("maxUV", maxU, maxV);
    quad.Draw();
    return FF_RESULT_SUCCESS;
}

}  // namespace ffglqs
