#pragma once

namespace platform {

// Loads the OpenGL entry points against the GL context current on the
// calling thread. Answers true when the core entry points are usable.
// Callers decide how often to try; the host layer tries once per process.
bool LoadGLEntryPoints();

}  // namespace platform
