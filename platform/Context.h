#pragma once

namespace platform {

// Identifies a GL rendering context: equal for the same context, different
// between live contexts, null when none is current on the calling thread.
using ContextHandle = const void*;

// The GL rendering context current on the calling thread.
ContextHandle CurrentContextHandle();

}  // namespace platform
