// The pass-through plugin, loaded from its file and driven through plugMain
// as a host does: what comes out is what went in.
#include "GLFixture.h"

#include <cstdlib>

namespace {

// Premultiplied test picture: a gradient with a half-transparent band.
std::vector<uint8_t> Picture(uint32_t width, uint32_t height)
{
    // The cast comes first so that the product is formed in size_t rather than in 32 bits.
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
            // Rows 0 to 7 are opaque, rows 8 to 15 have alpha 128, and so on; a picture of 8 rows
            // or fewer is fully opaque.
            const uint8_t alpha = (y / 8) % 2 ? 128 : 255;
            // The divisor is at least 1, so a picture one pixel wide does not divide by zero. At x
            // = 63 of 64 with alpha 128 this gives 255 * 128 / 255 = 128: a channel never exceeds
            // its alpha.
            p[0] = uint8_t((x * 255 / std::max(width - 1, 1u)) * alpha / 255);
            p[1] = uint8_t((y * 255 / std::max(height - 1, 1u)) * alpha / 255);
            p[2] = uint8_t(((x ^ y) & 0xFF) * alpha / 255);
            p[3] = alpha;
        }
    }
    return pixels;
}

// Largest per-channel difference between two pictures of the same size.
int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // One more than two bytes can differ, so pictures of unequal size fail whatever tolerance the
    // caller allows.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

// Holds the loaded plugin and the driver that calls its entry point. The driver uses code inside
// the library, so it has to go first: TearDown resets it, and the member order gives the same
// sequence on destruction.
class PassThroughTest : public GLFixture {
protected:
    void SetUp() override
    {
        GLFixture::SetUp();
        std::string error;
        library = headless::PluginLibrary::Open(QIV_PASSTHROUGH_PLUGIN, &error);
        // Stops before PlugMain is called through a null pointer; host then stays empty, which
        // TearDown allows for.
        ASSERT_TRUE(library) << error;
        host = std::make_unique<headless::HostDriver>(library->PlugMain(), *gl);
    }
    void TearDown() override
    {
        if (host) {
            host.reset();  // destroys the instance while the library is loaded
        }
        GLFixture::TearDown();
    }
    std::unique_ptr<headless::PluginLibrary> library;
    std::unique_ptr<headless::HostDriver> host;
};

TEST_F(PassThroughTest, ReproducesItsInput)
{
    // In the second case the picture fills only part of a larger texture, so sampling the whole
    // texture would shrink the picture and show its unused area.
    const struct {
        uint32_t width, height, hardwareWidth, hardwareHeight;
    } cases[] = {
        {64, 36, 0, 0}, {1920, 1080, 2048, 2048},  // "maxUV" (0.9375, 0.52734375)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ASSERT_TRUE(host->CreateInstance(c.width, c.height));
        const auto picture = Picture(c.width, c.height);
        headless::InputTexture input(c.width, c.height, picture, c.hardwareWidth, c.hardwareHeight);
        headless::HostFramebuffer target(c.width, c.height);
        EXPECT_EQ(host->ProcessFrame(&input, target), headless::kSuccess);
        // One step of difference is allowed for rounding between bytes and shader floats.
        EXPECT_LE(LargestDifference(target.Read(), picture), 1);
        EXPECT_TRUE(host->DestroyInstance());
        EXPECT_EQ(host->TakeFailures(), "");
    }
}

TEST_F(PassThroughTest, FramesWithoutAUsableInputFailAndDrawNothing)
{
    ASSERT_TRUE(host->CreateInstance(16, 8));
    headless::HostFramebuffer target(16, 8);
    target.Clear(0.0f, 0.5f, 0.0f, 1.0f);
    // Read back rather than computed, because 0.5 has no exact byte value.
    const auto before = target.Read();
    EXPECT_EQ(host->ProcessFrame(nullptr, target), headless::kFailure);

    headless::InputTexture input(16, 8, Picture(16, 8));
    // The texture itself stays valid; only the recorded size is spoiled, which would be the
    // divisor of the vertical "maxUV".
    input.record.hardwareHeight = 0;
    EXPECT_EQ(host->ProcessFrame(&input, target), headless::kFailure);
    // One comparison covers both failed frames, since the target is not cleared between them.
    EXPECT_EQ(target.Read(), before);
    EXPECT_EQ(host->TakeFailures(), "");
}

// The first instance stays alive while a second is created, draws and is destroyed in another
// context. Its own frame afterwards shows that neither instance relies on, or releases, the
// other's GL objects.
TEST_F(PassThroughTest, InstancesInTwoContextsEachDraw)
{
    ASSERT_TRUE(host->CreateInstance(8, 8));
    auto other = headless::GLContext::Create();
    ASSERT_TRUE(other);
    {
        headless::HostDriver otherHost(library->PlugMain(), *other);
        ASSERT_TRUE(otherHost.CreateInstance(8, 8));
        const auto picture = Picture(8, 8);
        headless::InputTexture input(8, 8, picture);
        headless::HostFramebuffer target(8, 8);
        EXPECT_EQ(otherHost.ProcessFrame(&input, target), headless::kSuccess);
        EXPECT_LE(LargestDifference(target.Read(), picture), 1);
        EXPECT_TRUE(otherHost.DestroyInstance());
        EXPECT_EQ(otherHost.TakeFailures(), "");
    }
    // GL names belong to a context, so the first one must be current again before the texture and
    // framebuffer below are made.
    ASSERT_TRUE(gl->MakeCurrent());
    const auto picture = Picture(8, 8);
    headless::InputTexture input(8, 8, picture);
    headless::HostFramebuffer target(8, 8);
    EXPECT_EQ(host->ProcessFrame(&input, target), headless::kSuccess);
    EXPECT_LE(LargestDifference(target.Read(), picture), 1);
    EXPECT_EQ(host->TakeFailures(), "");
}

}  // namespace
