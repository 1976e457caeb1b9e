// A pass-through effect built from the same runtime as the real plugin: its
// fragment body copies the input. Tests use it to check the runtime end to
// end, and the benchmarks as the floor every effect frame is compared with.

#include "host/PluginRegistration.h"
#include "runtime/Effect.h"

#include <new>

namespace {

class PassThrough : public ffglqs::Effect {
public:
    PassThrough() : Effect(false)
    {
        fragmentBody = R"(
void main()
{
    fragColor = texture(inputTexture, i_uv);
}
)";
    }
};

PluginRegistration passThroughRegistration;
const bool passThroughRegistered = [] {
    RegisterEffect(passThroughRegistration, PluginSpec{"QVPT", "Qiv PassThrough", "", "", 1, 0});
    return true;
}();

}  // namespace

uint32_t CreateEffectInstance(CFFGLPlugin** out)
{
    try {
        *out = new PassThrough();
        return FF_RESULT_SUCCESS;
    } catch (const std::bad_alloc&) {
        return FF_RESULT_FAILURE;
    }
}
