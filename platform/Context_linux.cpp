#include "platform/Context.h"

#include <EGL/egl.h>

namespace platform {

ContextHandle CurrentContextHandle()
{
    return eglGetCurrentContext();
}

}  // namespace platform
