// ffgl-validate against plugins whose faults are known: each faulty fixture
// must fail at the stage that owns its fault, the clean fixture and the
// pass-through plugin must pass, a crash must name the call that replays
// it, and the command line and the reports must mean what they say.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun Validate(const std::string& arguments, const std::string& environment = "")
{
    ToolRun run;
    const std::string command = environment + QIV_VALIDATE_TOOL + " " + arguments + " 2>&1";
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
    const char* stage;       // the stage run (--only)
    const char* failing;     // the stage line that must read FAIL
    const char* expected;    // text the report must hold
    const char* extra = "";  // further arguments
};

void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.fault;
}

class FaultyPlugin : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyPlugin, FailsAtTheStageThatOwnsTheFault)
{
    const FaultCase& c = GetParam();
    const ToolRun run = Validate(Fixture(c.fault) + kSmall + " --only " + c.stage + " " + c.extra);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(std::regex_search(run.output, std::regex(std::string("\\n") + c.failing + " +FAIL"))) << run.output;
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
        // 8 KB a frame: too little to cross 1 MB in five cycles, caught in
        // the quick soak's eleven.
        FaultCase{"leaks_memory_slowly", "soak", "4 soak", "heap in use grows", "--frames 264"},
        FaultCase{"crash_at_unload", "interface", "1 interface", "crashed (Segmentation fault) at unload"},
        FaultCase{"hangs_in_frame", "soak", "4 soak", "no answer after 2 s: the call never returned at call",
                  "--timeout 2"},
        FaultCase{"slow_frames", "interface", "1 interface", "over the budget of 100 ms", "--frame-budget 100"},
        FaultCase{"option_off_by_one", "interface", "1 interface",
                  "\"Pick\" set to element 0 \"A\" (0): the display text (code 7) is \"B\""},
        FaultCase{"draws_nothing", "states", "6 legal states", "nothing drawn inside the viewport"},
        FaultCase{"ignores_viewport_origin", "states", "6 legal states", "pixels outside the viewport changed"},
        FaultCase{"uses_host_unpack_buffer", "states", "6 legal states",
                  "pixel unpack and pack buffers bound: 5184 of"},
        FaultCase{"uses_host_sampler", "states", "6 legal states", "sampler objects (mipmapped, nearest, repeat)"},
        FaultCase{"uses_recorded_viewport", "states", "6 legal states", "drawing 96x54 frames without code 23"},
        FaultCase{"deletes_in_other_context", "contexts", "7 contexts", "context B lost"},
        FaultCase{"frees_under_frame", "contexts", "7 contexts", "crashed (Segmentation fault) at call"},
        // Whichever thread makes the program first, the other one draws with a
        // name its context does not know.
        FaultCase{"program_shared_across_contexts", "threads", "5 threads", ": code 17 (frame) 0: GL debug error"}),
    [](const auto& info) { return std::string(info.param.fault); });

TEST(CleanPlugin, PassesEveryStage)
{
    const char* const stages[] = {"1 interface",    "2 random calls", "4 soak",      "5 threads",
                                  "6 legal states", "7 contexts",     "3 host state"};
    for (const std::string& plugin : {Fixture("none"), std::string(QIV_PASSTHROUGH_FILE)}) {
        const ToolRun run = Validate(plugin + kSmall);
        EXPECT_EQ(run.status, 0) << run.output;
        for (const char* stage : stages) {
            EXPECT_TRUE(std::regex_search(run.output, std::regex(std::string("\\n") + stage + " +ok"))) << stage << "\n"
                                                                                                        << run.output;
        }
    }
}

// The replay line of a crash, run as given, crashes at the same call.
TEST(CrashReport, ReplaysFromItsSeedToTheSameCall)
{
    const ToolRun first = Validate(Fixture("crash_on_stale_id") + " --seed 7 --only random --calls 20000");
    std::smatch crash, replay;
    ASSERT_TRUE(std::regex_search(first.output, crash, std::regex("at call ([0-9]+): ([^\\n]*)"))) << first.output;
    ASSERT_TRUE(std::regex_search(first.output, replay, std::regex("replay: ffgl-validate ([^\\n]*)"))) << first.output;
    EXPECT_TRUE(std::regex_search(crash[2].str(), std::regex("destroyed #|unknown id"))) << crash[2];
    const ToolRun again = Validate(replay[1].str());
    EXPECT_NE(again.output.find("at call " + crash[1].str() + ": " + crash[2].str()), std::string::npos)
        << again.output;
}

// A command line that cannot be run is refused with status 2 and a line
// saying what is wrong, before any stage runs.
TEST(CommandLine, RefusalsNameWhatIsWrong)
{
    const std::string clean = Fixture("none");
    const std::string onlyTakes = "--only takes interface, random, soak, threads, states and contexts, not ";
    const struct {
        std::string arguments;
        std::string says;
    } rows[] = {
        {"", "no plugin given"},
        {"--level slow x.so", "--level is quick or full"},
        {clean + " --calls many", "--calls is a whole number from 1 to 1e12, not \"many\""},
        {clean + " --calls 0", "--calls is a whole number from 1 to 1e12, not \"0\""},
        {clean + " --frames 1", "--frames is a whole number from 120"},
        {clean + " --frame-every 0", "--frame-every is a whole number from 1"},
        {clean + " --timeout=0", "--timeout is a whole number from 1 to 86400"},
        {clean + " --only nothing", onlyTakes + "\"nothing\""},
        {clean + " --only random,nothing", onlyTakes + "\"nothing\""},
        {clean + " --json", "--json needs a file name"},
        {"/nonexistent/plugin.so", "cannot read /nonexistent/plugin.so"},
    };
    for (const auto& row : rows) {
        const ToolRun run = Validate(row.arguments);
        EXPECT_EQ(run.status, 2) << row.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("ffgl-validate: " + row.says), std::string::npos) << row.arguments << "\n"
                                                                                    << run.output;
        EXPECT_FALSE(std::regex_search(run.output, std::regex("\n[0-9] [a-z ]+ (ok|FAIL)"))) << row.arguments;
    }
}

// --calls N runs N calls, --frames N soaks N frames.
TEST(CommandLine, CountsMeanWhatTheySay)
{
    for (const char* calls : {"1", "100", "2345"}) {
        const ToolRun run = Validate(Fixture("none") + " --only random --calls=" + calls);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(std::string("2 random calls  ok    ") + calls + " calls"), std::string::npos)
            << run.output;
    }
    const ToolRun soak = Validate(Fixture("none") + " --only soak --frames=130");
    EXPECT_NE(soak.output.find("130 frames in 6 cycles"), std::string::npos) << soak.output;
}

// In a process of its own the soak has a software driver draw on the calling
// thread, whose heap readings do not wander with the drawing threads'
// arenas, unless the user set the number of threads; in the validator's
// process, where the driver may have started already, it claims nothing.
TEST(Soak, SaysHowTheFramesAreDrawn)
{
    const struct {
        const char* environment;
        const char* arguments;
        const char* says;  // nullptr: no word of LP_NUM_THREADS
    } rows[] = {
        {"env -u LP_NUM_THREADS ", "", "; drawn on the calling thread (LP_NUM_THREADS=0)"},
        {"env LP_NUM_THREADS=2 ", "", "; LP_NUM_THREADS=2 as given"},
        {"env -u LP_NUM_THREADS ", " --in-process", nullptr},
    };
    for (const auto& row : rows) {
        const ToolRun run = Validate(Fixture("none") + " --only soak --frames 120" + row.arguments, row.environment);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("4 soak          ok"), std::string::npos) << run.output;
        if (row.says)
            EXPECT_NE(run.output.find(row.says), std::string::npos) << row.environment << "\n" << run.output;
        else
            EXPECT_EQ(run.output.find("LP_NUM_THREADS"), std::string::npos) << row.arguments << "\n" << run.output;
    }
}

// Several --only stages run, the others do not; --version and --help answer
// alone.
TEST(CommandLine, OnlyVersionAndHelp)
{
    const ToolRun run = Validate(Fixture("none") + " --only interface,soak --frames 120 --only=threads");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* ran : {"\n1 interface +ok", "\n4 soak +ok", "\n5 threads +ok"})
        EXPECT_TRUE(std::regex_search(run.output, std::regex(ran))) << ran << "\n" << run.output;
    for (const char* skipped : {"2 random", "6 legal", "7 contexts"})
        EXPECT_EQ(run.output.find(skipped), std::string::npos) << skipped << "\n" << run.output;

    const ToolRun version = Validate("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.output, std::regex("ffgl-validate [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;
    const ToolRun help = Validate("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* text : {"(default 10000; full 200000)", "(default 264; full 2000)", "(default 200)",
                             "(default 300)", "(default quick)", "(default 1)"})
        EXPECT_NE(help.output.find(text), std::string::npos) << text << "\n" << help.output;
}

// A file that is no plugin is one error line and status 2, before any stage.
TEST(CommandLine, NonPluginFileIsOneClearError)
{
    char path[] = "/tmp/validate-not-a-plugin-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not a library\n", 14), 14);
    close(fd);
    for (const std::string& file : {std::string(path), std::string(QIV_VALIDATE_TOOL)}) {
        const ToolRun run = Validate(file);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_TRUE(std::regex_match(run.output, std::regex("ffgl-validate: [^\n]* is not a[^\n]*\n"))) << run.output;
    }
    unlink(path);
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The JSON and JUnit reports hold every stage, the failure with its call and
// the replay command.
TEST(Reports, JsonAndJUnitHoldStagesFailuresAndReplay)
{
    const std::string json = ::testing::TempDir() + "validate-report.json";
    const std::string junit = ::testing::TempDir() + "validate-report.xml";
    const ToolRun run =
        Validate(Fixture("crash_on_stale_id") + " --seed 7 --only interface,random --calls 20000 --json " + json +
                 " --junit=" + junit);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string jsonText = ReadText(json), junitText = ReadText(junit);
    for (const char* text : {"\"passed\": false", "\"name\": \"interface\", \"title\": \"interface\", \"passed\": true",
                             "\"name\": \"random\"", "\"name\": \"host-state\"", "crashed (Segmentation fault) at call",
                             "\"replay\": \"ffgl-validate "})
        EXPECT_NE(jsonText.find(text), std::string::npos) << text << "\n" << jsonText;
    EXPECT_TRUE(std::regex_search(jsonText, std::regex("\\{\"call\": [1-9][0-9]*, \"text\": \"crashed"))) << jsonText;
    for (const char* text :
         {"<testsuites tests=\"3\" failures=\"1\"", "name=\"1 interface\"", "name=\"2 random calls\"",
          "<failure message=\"crashed (Segmentation fault) at call", "replay: ffgl-validate "})
        EXPECT_NE(junitText.find(text), std::string::npos) << text << "\n" << junitText;
    std::remove(json.c_str());
    std::remove(junit.c_str());
}

}  // namespace
