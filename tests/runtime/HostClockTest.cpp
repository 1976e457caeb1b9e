// The clock that follows the host time ("FX_ZAZU_CLOCK" set). Its own test
// program: the clock mode is read once per process.
#include "ProbeEffect.h"

#include "GLFixture.h"

#include <cstdlib>

namespace {

// Feeds an effect a list of host times and checks the clock it derives from them. Run hands over
// each time before the frame that must show it, then compares the effect's fields and the shader
// uniforms. The variable is set during static initialisation, before a test can build an effect.
const bool hostClock = [] {
    setenv("FX_ZAZU_CLOCK", "", 1);  // its presence counts, not its value
    return true;
}();

struct Step {
    double hostTime;
    float time;
    float deltaTime;
};

class HostClockTest : public GLFixture {
protected:
    void Run(const std::vector<Step>& steps)
    {
        ProbeEffect effect;
        ASSERT_EQ(effect.AcquireGL(Viewport{0, 0, 8, 8}), FF_RESULT_SUCCESS);
        int frame = 0;
        for (const Step& step : steps) {
            effect.TakeHostTime(step.hostTime);
            HostFrame host(nullptr);
            effect.RunFrame(host.frame);
            ++frame;
            SCOPED_TRACE("host time " + std::to_string(step.hostTime));
            EXPECT_EQ(effect.frame, frame);
            EXPECT_NEAR(effect.time, step.time, 1e-3f);
            EXPECT_NEAR(effect.deltaTime, step.deltaTime, 1e-3f);
            // Exact, since the uniform holds the same float; the margin above covers rounding, as
            // floats just below 4096 lie about 0.00024 apart.
            EXPECT_EQ(UniformFloat(effect.program.ProgramId(), "time"), effect.time);
            EXPECT_EQ(UniformFloat(effect.program.ProgramId(), "deltaTime"), effect.deltaTime);
        }
        effect.ReleaseGL();
    }
};

TEST_F(HostClockTest, StepsAreClampedToAQuarterSecond)
{
    // From 10.1 to 10.9 the step of 0.8 is cut to 0.25, yet time still follows the host.
    Run({{10.0, 10.0f, 0.25f}, {10.1, 10.1f, 0.1f}, {10.9, 10.9f, 0.25f}});
}

TEST_F(HostClockTest, WrapOfTheCycleGivesNoStep)
{
    Run({{4095.9, 4095.9f, 0.25f}, {4096.05, 0.05f, 0.0f}, {4096.1, 0.1f, 0.05f}});
}

TEST_F(HostClockTest, RepeatedOrEarlierHostTimeGivesNoStep)
{
    // The last step is 0.1 because it counts from 2.5, not from the highest time seen, 3.0.
    Run({{3.0, 3.0f, 0.25f}, {3.0, 3.0f, 0.0f}, {2.5, 2.5f, 0.0f}, {2.6, 2.6f, 0.1f}});
}

}  // namespace
