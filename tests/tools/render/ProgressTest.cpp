/*
 * Feeds Progress the frame numbers from 1 to the total and checks the text it leaves in a string
 * stream: a few plain log lines when it is told the output is no terminal, one bar redrawn in
 * place when it is.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tools/render/progress.h"

namespace render {
namespace {

int CountLines(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\n'));
}

TEST(RenderProgress, LogsOneLinePerTenthWhenNotATerminal)
{
    // Below ten frames there are fewer frames than tenths, so 3 frames give 3 lines; 25 and 150
    // frames both stop at 10.
    const struct {
        int total;
        int lines;
    } cases[] = {{150, 10}, {3, 3}, {1, 1}, {25, 10}};
    for (const auto& c : cases) {
        std::ostringstream out;
        Progress progress(out, false, c.total);
        for (int i = 1; i <= c.total; ++i)
            progress.Update(i);
        progress.Finish();
        EXPECT_EQ(CountLines(out.str()), c.lines) << c.total << " frames:\n" << out.str();
        EXPECT_NE(out.str().find("100%  frame " + std::to_string(c.total) + "/" + std::to_string(c.total)),
                  std::string::npos)
            << out.str();
    }
}

TEST(RenderProgress, DrawsABarInPlaceOnATerminal)
{
    std::ostringstream out;
    Progress progress(out, true, 4);
    for (int i = 1; i <= 4; ++i)
        progress.Update(i);
    progress.Finish();
    const std::string text = out.str();
    EXPECT_EQ(CountLines(text), 1);  // only the final line break
    EXPECT_EQ(text[0], '\r');
    EXPECT_NE(text.find("[##############################] frame 4/4"), std::string::npos) << text;
}

}  // namespace
}  // namespace render
