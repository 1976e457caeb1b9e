#pragma once
// Effect: the single-input variant of Plugin, the base of the effect
// framework. Its fragment shaders see the input as "inputTexture" sampled at
// i_uv, which runs over the part of the input texture the host has filled.

#include "runtime/Plugin.h"

namespace ffglqs {

class Effect : public Plugin {
public:
    explicit Effect(bool supportsTopLeftTextures);

    // Draws the main program over the quad with the first input on unit 0.
    // Fails, drawing nothing, without a usable first input.
    FFResult RenderFrame(const FrameData& frameData) override;
};

// "maxUV" of an input: the fraction of the allocated texture the host has
// filled. False for a record with a zero allocated size.
bool InputMaxUV(const TextureRecord& input, float& u, float& v);

}  // namespace ffglqs
