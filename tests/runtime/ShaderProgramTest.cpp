// Compiling, sharing, releasing and error reporting of shader programs.
#include "GLFixture.h"

#include "runtime/ScreenQuad.h"
#include "runtime/ShaderProgram.h"

#include <sstream>

namespace {

using ffglex::ShaderProgram;

// The inputs sit at fixed locations, 0 for position and 1 for uv, and pass through untransformed.
// The picture test draws a ScreenQuad with this text, so the locations have to match what the quad
// feeds.
const char* const kVertex = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;
void main() { gl_Position = vPosition; i_uv = vUV; }
)";

// tint is multiplied into the output so that it stays an active uniform. A linker may drop a
// uniform that does not affect the result, and its location would then be -1.
const char* const kFragment = R"(#version 410 core
in vec2 i_uv;
out vec4 fragColor;
uniform vec4 tint;
void main() { fragColor = vec4(i_uv, 0.0, 1.0) * tint; }
)";

// Differs from kFragment in one byte (a trailing space).
const char* const kFragmentOneByteOff = R"(#version 410 core
in vec2 i_uv;
out vec4 fragColor;
uniform vec4 tint;
void main() { fragColor = vec4(i_uv, 0.0, 1.0) * tint; } 
)";

// Links with the same vertex text but has no tint, so a lookup of tint in this program has to
// answer -1.
const char* const kFragmentWithoutTint = R"(#version 410 core
in vec2 i_uv;
out vec4 fragColor;
void main() { fragColor = vec4(i_uv, 0.0, 1.0); }
)";

// Splits at newlines and drops them. A closing newline adds no empty last line, and empty text
// gives an empty vector, which is why callers check for emptiness before they read lines[0].
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The bodies compile without making a context current themselves, so they count on the fixture
// having one current, reachable as gl.
class ShaderProgramTest : public GLFixture {};

TEST_F(ShaderProgramTest, IdenticalTextsInOneContextShareOneProgramUntilTheLastRelease)
{
    // Counts are compared with this starting value rather than with zero, so entries held
    // elsewhere do not disturb the test.
    const size_t before = ffglex::RegisteredProgramCount();
    ShaderProgram first, second;
    ASSERT_TRUE(first.Compile(kVertex, kFragment));
    ASSERT_TRUE(second.Compile(kVertex, kFragment));
    EXPECT_EQ(first.ProgramId(), second.ProgramId());
    EXPECT_EQ(ffglex::RegisteredProgramCount(), before + 1);

    // Kept in a local because both wrappers let go of the program before the last check on it.
    const GLuint program = first.ProgramId();
    first.Release();
    EXPECT_FALSE(first.IsReady());
    EXPECT_TRUE(glIsProgram(program));
    EXPECT_EQ(second.ProgramId(), program);

    // The program is not in use by the context here. GL puts off deleting a current program, and
    // glIsProgram would then still answer true.
    second.Release();
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_EQ(ffglex::RegisteredProgramCount(), before);
}

TEST_F(ShaderProgramTest, OneByteDifferenceGivesAnotherProgram)
{
    ShaderProgram first, second;
    ASSERT_TRUE(first.Compile(kVertex, kFragment));
    ASSERT_TRUE(second.Compile(kVertex, kFragmentOneByteOff));
    EXPECT_NE(first.ProgramId(), second.ProgramId());
    // Only the first program may go with this release; the second wrapper's must still exist on
    // the next line.
    first.Release();
    EXPECT_TRUE(glIsProgram(second.ProgramId()));
    second.Release();
}

TEST_F(ShaderProgramTest, AnotherContextGetsItsOwnProgramAndEntry)
{
    const size_t before = ffglex::RegisteredProgramCount();
    ShaderProgram here;
    ASSERT_TRUE(here.Compile(kVertex, kFragment));

    // Creating a context also makes it current, so the next Compile lands in the new one without a
    // MakeCurrent call.
    auto other = headless::GLContext::Create();
    ASSERT_TRUE(other);
    ShaderProgram there;
    ASSERT_TRUE(there.Compile(kVertex, kFragment));
    // The check goes by the number of entries and not by program names: GL names are handed out
    // per context, so two different programs may well carry the same number.
    EXPECT_EQ(ffglex::RegisteredProgramCount(), before + 2);
    const GLuint thereProgram = there.ProgramId();
    there.Release();
    EXPECT_FALSE(glIsProgram(thereProgram));
    EXPECT_TRUE(other->TakeErrors().empty());

    // glIsProgram answers for the current context, so the fixture's context has to be back before
    // here's program is queried and released.
    ASSERT_TRUE(gl->MakeCurrent());
    EXPECT_TRUE(glIsProgram(here.ProgramId()));
    here.Release();
    EXPECT_EQ(ffglex::RegisteredProgramCount(), before);
}

TEST_F(ShaderProgramTest, EntryOfADestroyedContextIsSkipped)
{
    auto other = headless::GLContext::Create();
    ASSERT_TRUE(other);
    ShaderProgram orphan;
    ASSERT_TRUE(orphan.Compile(kVertex, kFragment));
    other.reset();  // its program is gone with it

    ASSERT_TRUE(gl->MakeCurrent());
    // The texts equal those of orphan, so the context is all that tells the two entries apart.
    // Handing out the stale entry would give a name that was never made in this context.
    ShaderProgram fresh;
    ASSERT_TRUE(fresh.Compile(kVertex, kFragment));
    EXPECT_TRUE(glIsProgram(fresh.ProgramId()));
    fresh.Release();
    orphan.Release();  // drops the stale entry
}

// One failing build. A null geometry means that the program has no geometry stage, and prefix is
// what the logged line has to begin with.
struct ErrorCase {
    const char* name;
    const char* vertex;
    const char* geometry;
    const char* fragment;
    const char* prefix;
};

// In the three syntax rows just one stage is broken and the others are valid, so the expected
// prefix can only come from the broken stage.
const ErrorCase kErrorCases[] = {
    {"vertex syntax", "#version 410 core\nvoid main() { gl_Position = vec4(0) }\n", nullptr, kFragment,
     "Vertex Shader error: "},
    {"geometry syntax", kVertex, "#version 410 core\nlayout(points) in;\nvoid main() { oops }\n", kFragment,
     "Geometry Shader error: "},
    {"fragment syntax", kVertex, nullptr, "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = ; }\n",
     "Fragment Shader error: "},
    // Both stages compile; the fragment stage calls a function no stage
    // defines, so only the link fails.
    {"link only", kVertex, nullptr,
     "#version 410 core\nvec4 definedNowhere();\nout vec4 fragColor;\nvoid main() { fragColor = definedNowhere(); }\n",
     "Fragment Shader error: "},
};

TEST_F(ShaderProgramTest, ErrorsLogOneLineWithTheStagePrefixAndLeaveTheWrapperEmpty)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        // Taken before the good compile. Coming back to this count after the failure shows that
        // the earlier program's entry was given up and that no entry was made for the failed one.
        const size_t before = ffglex::RegisteredProgramCount();
        ShaderProgram program;
        ASSERT_TRUE(program.Compile(kVertex, kFragment));  // a ready wrapper is emptied by a failure
        // Capture starts after the good compile, so the text holds only what the failing one
        // prints.
        testing::internal::CaptureStdout();
        const bool compiled = program.Compile(c.vertex, c.geometry, c.fragment);
        // Ends the capture before the checks run, so that their own failure messages reach the
        // real output.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(compiled);
        EXPECT_FALSE(program.IsReady());
        EXPECT_EQ(ffglex::RegisteredProgramCount(), before);
        const auto lines = Lines(out);
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 can only match at the very start, which makes this a starts-with
        // test.
        EXPECT_EQ(lines[0].rfind(c.prefix, 0), 0u) << out;
        EXPECT_GT(lines[0].size(), std::string(c.prefix).size()) << "the info log follows the prefix";
        // Searching from index 1 steps over the match at 0, so a second report with the same
        // prefix is found.
        EXPECT_EQ(out.find(c.prefix, 1), std::string::npos) << "one line only: " << out;
        gl->TakeAllMessages();  // the driver may also report the failure as a debug message
    }
}

// Started and finished in two steps, a program fails with the same one line
// as Compile; a good one is usable only once finished.
TEST_F(ShaderProgramTest, StartedProgramsFinishAsCompileDoes)
{
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        ShaderProgram program;
        testing::internal::CaptureStdout();
        // Start answers true even for texts that cannot compile; the failure shows only after
        // Finish.
        ASSERT_TRUE(program.Start(c.vertex, c.geometry, c.fragment));
        EXPECT_FALSE(program.IsReady());
        // Finish tells whether the build is over, not whether it worked: it is true here while
        // IsReady stays false.
        EXPECT_TRUE(program.Finish(true));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(program.IsReady());
        EXPECT_FALSE(program.IsPending());
        const auto lines = Lines(out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind(c.prefix, 0), 0u) << out;
        EXPECT_EQ(out.find(c.prefix, 1), std::string::npos) << "one line only: " << out;
        gl->TakeAllMessages();
    }

    const size_t before = ffglex::RegisteredProgramCount();
    ShaderProgram started, adopted;
    ASSERT_TRUE(started.Start(kVertex, nullptr, kFragment));
    EXPECT_TRUE(started.IsPending());
    EXPECT_FALSE(started.IsReady());
    EXPECT_EQ(started.UniformLocation("tint"), -1);  // nothing is asked of a program being built
    // With false, Finish may answer that the build is still running, so it is asked until it says
    // true. With true, one call was enough in the loop above.
    while (!started.Finish(false)) {
    }
    EXPECT_TRUE(started.IsReady());
    EXPECT_GE(started.UniformLocation("tint"), 0);
    EXPECT_EQ(ffglex::RegisteredProgramCount(), before + 1);
    // Once registered it is shared like a compiled one, ready at once.
    ASSERT_TRUE(adopted.Start(kVertex, nullptr, kFragment));
    // No Finish call is needed: the texts match an entry that is already registered, so Start
    // takes over the finished program.
    EXPECT_TRUE(adopted.IsReady());
    EXPECT_EQ(adopted.ProgramId(), started.ProgramId());
    // An empty fragment text is refused at once, and the program that started already holds stays
    // usable.
    EXPECT_FALSE(started.Start(kVertex, nullptr, ""));
    EXPECT_TRUE(started.IsReady());
    started.Release();
    adopted.Release();
    EXPECT_EQ(ffglex::RegisteredProgramCount(), before);
}

TEST_F(ShaderProgramTest, MissingTextsAnswerFalseAndKeepAReadyWrapper)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Compile(kVertex, kFragment));
    const GLuint id = program.ProgramId();
    // Missing texts are refused silently, unlike compile errors, which log a line. The capture
    // spans all four calls to show that.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(program.Compile(kVertex, ""));
    EXPECT_FALSE(program.Compile(kVertex, nullptr, nullptr));
    EXPECT_FALSE(program.Compile("", kFragment));
    EXPECT_FALSE(program.Compile(nullptr, kFragment));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(program.IsReady());
    // The same id as before shows that the old program was kept, not rebuilt.
    EXPECT_EQ(program.ProgramId(), id);
    EXPECT_TRUE(glIsProgram(id));
    program.Release();
}

TEST_F(ShaderProgramTest, UniformLocationsAreCachedNegativeAnswersIncluded)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Compile(kVertex, kFragment));
    const GLint tint = program.UniformLocation("tint");
    EXPECT_GE(tint, 0);
    EXPECT_EQ(program.UniformLocation("notThere"), -1);

    // With the program gone underneath, asking GL again would raise an error:
    // cached answers make no GL call.
    const GLuint id = program.ProgramId();
    // Deletes the program directly, past the wrapper, which still holds its name and its cached
    // locations.
    glDeleteProgram(id);
    EXPECT_EQ(program.UniformLocation("tint"), tint);
    EXPECT_EQ(program.UniformLocation("notThere"), -1);
    // Errors are read before Release, so only the two lookups above are judged.
    EXPECT_TRUE(gl->TakeErrors().empty());
    program.Release();
}

TEST_F(ShaderProgramTest, RecompilingAsksGLAgain)
{
    ShaderProgram program;
    ASSERT_TRUE(program.Compile(kVertex, kFragment));
    EXPECT_GE(program.UniformLocation("tint"), 0);
    program.Release();
    EXPECT_EQ(program.UniformLocation("tint"), -1);  // empty: nothing to ask
    // The new program has no tint. A location remembered from the first program would show up as
    // an answer of 0 or more.
    ASSERT_TRUE(program.Compile(kVertex, kFragmentWithoutTint));
    EXPECT_EQ(program.UniformLocation("tint"), -1);
    program.Release();
}

TEST_F(ShaderProgramTest, SharedProgramKeepsAPerWrapperCache)
{
    ShaderProgram first, second;
    ASSERT_TRUE(first.Compile(kVertex, kFragment));
    // Fills the cache of first only. The second wrapper must not ask before the delete below, or
    // it would have an answer of its own.
    EXPECT_GE(first.UniformLocation("tint"), 0);
    ASSERT_TRUE(second.Compile(kVertex, kFragment));
    glDeleteProgram(first.ProgramId());
    // The second wrapper has no cached answer, so it asks GL and gets the error.
    EXPECT_EQ(second.UniformLocation("tint"), -1);
    EXPECT_FALSE(gl->TakeErrors().empty());
    first.Release();
    second.Release();
}

// A uniform's value belongs to the program, which wrappers share: a value is
// skipped only when the program holds it, whichever wrapper sent it.
TEST_F(ShaderProgramTest, ValuesTheProgramHoldsAreNotSentAgain)
{
    ShaderProgram first, second;
    ASSERT_TRUE(first.Compile(kVertex, kFragment));
    ASSERT_TRUE(second.Compile(kVertex, kFragment));
    ASSERT_EQ(first.ProgramId(), second.ProgramId());
    // glUniform calls act on the current program, so it has to be in use before a setter is
    // called.
    glUseProgram(first.ProgramId());
    // Reads the value back from GL itself, so the checks do not depend on what the wrappers
    // believe they sent.
    auto tint = [&] {
        GLfloat v[4] = {};
        glGetUniformfv(first.ProgramId(), first.UniformLocation("tint"), v);
        return std::vector<float>(v, v + 4);
    };
    first.SetVec4("tint", 1.0f, 1.0f, 1.0f, 1.0f);
    second.SetVec4("tint", 0.5f, 0.5f, 0.5f, 0.5f);
    // This is the telling call. If each wrapper remembered only its own values, first would take
    // 1.0 as already sent and skip it, leaving the 0.5 from second in the program.
    first.SetVec4("tint", 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(tint(), std::vector<float>({1.0f, 1.0f, 1.0f, 1.0f}));

    // Behind the wrappers' back: a value the program holds by their account
    // is skipped, so GL keeps what was sent directly.
    glUniform4f(first.UniformLocation("tint"), 0.25f, 0.25f, 0.25f, 0.25f);
    // The 1.0 was last sent by first, yet second skips it too, because the account is kept per
    // program.
    second.SetVec4("tint", 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(tint(), std::vector<float>({0.25f, 0.25f, 0.25f, 0.25f}));

    // A new program starts with nothing sent.
    second.Release();
    // Both wrappers must let go before the next Compile. With one still holding on, the old
    // program would be shared again together with its record of sent values.
    first.Release();
    ASSERT_TRUE(first.Compile(kVertex, kFragment));
    // The old program was the one in use, so the new one has to be selected before its uniform can
    // be set.
    glUseProgram(first.ProgramId());
    first.SetVec4("tint", 1.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(tint(), std::vector<float>({1.0f, 1.0f, 1.0f, 1.0f}));
    first.SetFloat("notThere", 1.0f);  // no uniform: nothing sent, no error
    // Unbinding first lets the program be deleted at once on Release.
    glUseProgram(0);
    EXPECT_TRUE(gl->TakeErrors().empty());
    first.Release();
}

TEST_F(ShaderProgramTest, SettersReachTheDrawnPicture)
{
    headless::HostFramebuffer target(8, 8);
    glBindFramebuffer(GL_FRAMEBUFFER, target.Id());
    glViewport(0, 0, 8, 8);
    ShaderProgram program;
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(program.Compile(kVertex, kFragment));
    ASSERT_TRUE(quad.Create());
    glUseProgram(program.ProgramId());
    // Set after glUseProgram, since the value goes to the program in use.
    program.SetVec4("tint", 1.0f, 0.5f, 1.0f, 1.0f);
    quad.Draw();
    glUseProgram(0);
    const auto pixels = target.Read();
    // Top-right pixel centre: uv (15/16, 15/16), green halved by the tint.
    const size_t topRight = (7 * 8 + 7) * 4;
    // Column 7 of 8 has its centre at 7.5/8 = 15/16, so red is about 239 and green, halved, about
    // 120. The margin of 1.5 allows for rounding. Row 7 being the top shows that Read returns the
    // bottom row first.
    EXPECT_NEAR(pixels[topRight + 0], 15.0 / 16.0 * 255.0, 1.5);
    EXPECT_NEAR(pixels[topRight + 1], 15.0 / 16.0 * 0.5 * 255.0, 1.5);
    quad.Release();
    program.Release();
}

}  // namespace
