/*
 * Answers with the WGL context current on the calling thread, null when there is none.
 */
#include "platform/Context.h"

#include <windows.h>

namespace platform {

ContextHandle CurrentContextHandle()
{
    return wglGetCurrentContext();
}

}  // namespace platform
