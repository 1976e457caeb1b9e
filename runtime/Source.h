#pragma once
// Source: the variant of Plugin without inputs; it keeps the default drawing.
// Not instantiated by this system's effect.

#include "runtime/Plugin.h"

namespace ffglqs {

class Source : public Plugin {
public:
    explicit Source(bool supportsTopLeftTextures);
};

}  // namespace ffglqs
