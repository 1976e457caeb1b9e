#pragma once
// Mixer: the two-input variant of Plugin ("textureDest" and "textureSrc").
// Not instantiated by this system's effect.

#include "runtime/Plugin.h"

namespace ffglqs {

class Mixer : public Plugin {
public:
    explicit Mixer(bool supportsTopLeftTextures);

    // Draws with input 0 on unit 0 and input 1 on unit 1; fails without two
    // usable inputs.
    FFResult RenderFrame(const FrameData& frameData) override;
};

}  // namespace ffglqs
