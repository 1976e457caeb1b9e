// The handle that keys shared programs and offscreens per GL context. A
// host on Linux renders through EGL or through GLX; the plugin links no GLX
// library, so it finds the GLX entry point among the process's symbols. This
// program provides that entry point itself and chooses what it answers.

#include <gtest/gtest.h>

#include "platform/Context.h"
#include "tools/headless/HeadlessHost.h"

namespace {

void* currentGlxContext = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* glXGetCurrentContext()
{
    return currentGlxContext;
}

TEST(ContextHandle, FollowsTheGLXContextWhenNoEGLContextIsCurrent)
{
    int first = 0, second = 0;
    struct Case {
        const char* what;
        void* glx;
    } cases[] = {
        {"no context", nullptr},
        {"one GLX context", &first},
        {"another GLX context", &second},
        {"the first again", &first},
    };
    for (const Case& c : cases) {
        currentGlxContext = c.glx;
        EXPECT_EQ(platform::CurrentContextHandle(), c.glx) << c.what;
    }
    currentGlxContext = nullptr;
}

TEST(ContextHandle, AnEGLContextComesFirst)
{
    std::string error;
    auto context = headless::GLContext::Create(&error);
    ASSERT_NE(context, nullptr) << error;
    int glx = 0;
    currentGlxContext = &glx;
    EXPECT_EQ(platform::CurrentContextHandle(), context->Handle());
    currentGlxContext = nullptr;
    EXPECT_EQ(platform::CurrentContextHandle(), context->Handle());
}
