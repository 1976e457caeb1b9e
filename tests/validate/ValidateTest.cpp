// ffgl-validate against plugins whose faults are known: each faulty fixture
// must fail at the stage that owns its fault, the clean fixture and the
// pass-through plugin must pass, and a crash must name the call that replays
// it.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun Validate(const std::string& arguments)
{
    ToolRun run;
    const std::string command = std::string(QIV_VALIDATE_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Fixture(const std::string& fault)
{
    return std::string(QIV_FIXTURE_DIR) + "/validate_fixture_" + fault + ".so";
}

// Small counts: the faults show within a few hundred calls.
const char kSmall[] = " --calls 3000 --frames 120";

struct FaultCase {
    const char* fault;
    const char* stage;     // the stage run (--only)
    const char* failing;   // the stage line that must read FAIL
    const char* expected;  // text the report must hold
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.fault;
}

class FaultyPlugin : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyPlugin, FailsAtTheStageThatOwnsTheFault)
{
    const FaultCase& c = GetParam();
    const ToolRun run = Validate(Fixture(c.fault) + kSmall + " --only " + c.stage);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex(std::string("\\n") + c.failing + " +FAIL")))
        << run.output;
    EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FaultyPlugin,
    ::testing::Values(
        FaultCase{"program_left_bound", "interface", "3 host state", "current program 0 became"},
        FaultCase{"blend_left_enabled", "random", "3 host state", "blend enable 0 became 1"},
        FaultCase{"gl_error", "soak", "3 host state", "GL_INVALID_OPERATION left for the host"},
        FaultCase{"unterminated_display", "interface", "1 interface", "not terminated within 16 bytes"},
        FaultCase{"writes_past_buffer", "interface", "1 interface", "written past a 1-byte buffer"},
        FaultCase{"extra_export", "interface", "1 interface", "FixtureVersion"},
        FaultCase{"crash_on_stale_id", "random", "2 random calls", "crashed (Segmentation fault)"},
        FaultCase{"leaks_textures", "soak", "4 soak", "live GL objects after cycle"},
        FaultCase{"leaks_memory", "soak", "4 soak", "heap in use grows"},
        // Whichever thread makes the program first, the other one draws with a
        // name its context does not know.
        FaultCase{"program_shared_across_contexts", "threads", "3 host state", ": code 17 (frame) 0: GL debug error"}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST(CleanPlugin, PassesEveryStage)
{
    for (const std::string& plugin : {Fixture("none"), std::string(QIV_PASSTHROUGH_FILE)}) {
        const ToolRun run = Validate(plugin + kSmall);
        EXPECT_EQ(run.status, 0) << run.output;
        for (const char* stage : {"1 interface", "2 random calls", "3 host state", "4 soak", "5 threads"})
            EXPECT_TRUE(std::regex_search(run.output, std::regex(std::string("\\n") + stage + " +ok")))
                << stage << "\n"
                << run.output;
    }
}

// The replay line of a crash, run as given, crashes at the same call.
TEST(CrashReport, ReplaysFromItsSeedToTheSameCall)
{
    const ToolRun first = Validate(Fixture("crash_on_stale_id") + " --seed 7 --only random --calls 20000");
    std::smatch crash, replay;
    ASSERT_TRUE(std::regex_search(first.output, crash, std::regex("at call ([0-9]+): ([^\\n]*)"))) << first.output;
    ASSERT_TRUE(std::regex_search(first.output, replay, std::regex("replay: ffgl-validate ([^\\n]*)")))
        << first.output;
    EXPECT_TRUE(std::regex_search(crash[2].str(), std::regex("destroyed #|unknown id"))) << crash[2];
    const ToolRun again = Validate(replay[1].str());
    EXPECT_NE(again.output.find("at call " + crash[1].str() + ": " + crash[2].str()), std::string::npos)
        << again.output;
}

TEST(CommandLine, BadArgumentsExitWithTwo)
{
    for (const char* arguments : {"", "--level slow x.so", "x.so --calls many", "x.so --only nothing",
                                  "/nonexistent/plugin.so", "x.so --frame-every 0"})
        EXPECT_EQ(Validate(arguments).status, 2) << arguments;
}

}  // namespace
