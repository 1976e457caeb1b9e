#include "platform/GLLoader.h"

#include <GL/glew.h>

namespace platform {

bool LoadGLEntryPoints()
{
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    if (result == GLEW_OK)
        return true;
    // Under an EGL context there is no GLX display: the initialisation loads
    // the context's core entry points first and only then fails on the
    // window-system half. Those core entry points are all this library uses.
    return result == GLEW_ERROR_NO_GLX_DISPLAY && glGetString(GL_VERSION) != nullptr;
}

}  // namespace platform
