/*
 * Checks who may overwrite outputs that already exist. The policy is looked at first; only when it
 * says to ask, and a terminal is present, is there a question for each output in turn, until one
 * is refused. String streams play the user and the screen, so no real file or terminal is
 * involved.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tools/render/output_plan.h"

namespace render {
namespace {

TEST(RenderOverwrite, FollowsThePolicyAndTheAnswers)
{
    const std::vector<std::string> existing = {"out/clip.mp4", "out/f%04d.png (3 of its files)"};
    // The -n and no-terminal rows have two yes answers waiting, so a question asked by mistake
    // would be granted and show up. End of input and a bare return both count as no, and the first
    // no ends the questions.
    const struct {
        const char* what;
        OverwritePolicy policy;
        bool terminal;
        const char* answers;
        bool allowed;
        const char* message;  // part of the refusal
        int prompts;          // questions asked
    } cases[] = {
        {"-y", OverwritePolicy::Always, false, "", true, "", 0},
        {"-n", OverwritePolicy::Never, true, "y\ny\n", false,
         "out/clip.mp4 and 1 more outputs exist; not overwriting (-n)", 0},
        {"no terminal", OverwritePolicy::Ask, false, "y\ny\n", false, "exist; give -y to overwrite it", 0},
        {"yes to both", OverwritePolicy::Ask, true, "y\nyes\n", true, "", 2},
        {"no to the second", OverwritePolicy::Ask, true, "y\nn\n", false, "not overwriting out/f%04d.png (3 of", 2},
        {"no answer at all", OverwritePolicy::Ask, true, "", false, "not overwriting out/clip.mp4", 1},
        {"just return", OverwritePolicy::Ask, true, "\n", false, "not overwriting out/clip.mp4", 1},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.answers);
        std::ostringstream err;
        std::string error;
        EXPECT_EQ(ConfirmOverwrite(c.policy, existing, c.terminal, in, err, error), c.allowed) << c.what;
        // An empty message is found in any string, so the allowed rows put no demand on the error.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        size_t prompts = 0;
        // Moving one past each match keeps the search from finding the same prompt forever.
        for (size_t at = 0; (at = err.str().find("Overwrite? [y/N]", at)) != std::string::npos; ++at)
            ++prompts;
        EXPECT_EQ(prompts, size_t(c.prompts)) << c.what << ": " << err.str();
    }
    std::istringstream none;
    std::ostringstream quiet;
    std::string error;
    // With no existing outputs, even the strictest policy has nothing to refuse.
    EXPECT_TRUE(ConfirmOverwrite(OverwritePolicy::Never, {}, false, none, quiet, error)) << "nothing exists";
}

}  // namespace
}  // namespace render
