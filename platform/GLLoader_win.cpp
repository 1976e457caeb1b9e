/*
 * Runs GLEW's initialisation on the current context and accepts nothing but GLEW_OK.
 */
#include "platform/GLLoader.h"

#include <GL/glew.h>

namespace platform {

bool LoadGLEntryPoints()
{
    glewExperimental = GL_TRUE;
    return glewInit() == GLEW_OK;
}

}  // namespace platform
