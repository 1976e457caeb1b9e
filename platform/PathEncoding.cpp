#include "platform/PathEncoding.h"

namespace platform {

// Paths are UTF-8 bytes end to end here; the file functions take them as is.
NativePath ToNativePath(const std::string& utf8)
{
    return utf8;
}

}  // namespace platform
