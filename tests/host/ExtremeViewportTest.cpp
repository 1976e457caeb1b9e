// The built plugin told of viewports of extreme aspect, at creation or by a
// resize: the analysis field follows the aspect, and the frame's targets
// follow the viewport. Every frame renders or fails, and none leaves a GL
// error or a changed binding behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/headless/HeadlessHost.h"

namespace {

struct Size {
    uint32_t width, height;
};

// One frame of a grey picture at the framebuffer's size; the answer may be a
// failure, but every call must leave the host's state as it was.
uint64_t GreyFrame(headless::HostDriver& host, Size size, double seconds)
{
    headless::InputTexture input(size.width, size.height,
                                 std::vector<uint8_t>(size_t{size.width} * size.height * 4, 200));
    headless::HostFramebuffer output(size.width, size.height);
    host.SetHostTime(seconds);
    return host.ProcessFrame(&input, output);
}

TEST(ExtremeViewports, FramesRenderOrFailCleanly)
{
    std::string error;
    auto library = headless::PluginLibrary::Open(QIV_PLUGIN_FILE, &error);
    ASSERT_NE(library, nullptr) << error;
    auto gl = headless::GLContext::Create(&error);
    ASSERT_NE(gl, nullptr) << error;
    const Size ordinary{320, 180};

    // Resizes of one instance drawing into an ordinary framebuffer; after
    // each, an ordinary viewport renders again.
    {
        headless::HostDriver host(library->PlugMain(), *gl);
        ASSERT_TRUE(host.CreateInstance(ordinary.width, ordinary.height));
        const Size resizes[] = {{1, 4096}, {1, 65535}, {1, 100000}, {100000, 1}};
        double seconds = 0.0;
        for (const Size& r : resizes) {
            SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
            EXPECT_EQ(host.Resize(r.width, r.height), headless::kSuccess);
            GreyFrame(host, ordinary, seconds += 0.04);
            EXPECT_EQ(host.Resize(ordinary.width, ordinary.height), headless::kSuccess);
            EXPECT_EQ(GreyFrame(host, ordinary, seconds += 0.04), headless::kSuccess);
            EXPECT_EQ(host.TakeFailures(), "");
        }
        EXPECT_TRUE(host.DestroyInstance());
    }

    // A framebuffer at the texture limit: the frame's own targets follow the
    // host's viewport.
    {
        headless::HostDriver host(library->PlugMain(), *gl);
        const Size tall{2, 16384};
        ASSERT_TRUE(host.CreateInstance(tall.width, tall.height));
        GreyFrame(host, tall, 0.0);
        EXPECT_TRUE(host.DestroyInstance());
        EXPECT_EQ(host.TakeFailures(), "");
    }
}

}  // namespace
