// A contact sheet: evenly spaced frames of a run, shrunk and laid out in a
// grid on one picture, so a whole render can be judged at a glance.
#pragma once

#include <vector>

#include "tools/render/image.h"

namespace render {

// Frame numbers of `count` evenly spaced frames out of `total`, first and
// last included, ascending and without repeats.
std::vector<int> SheetFrameIndices(int total, int count);

class ContactSheet {
public:
    // totalFrames may be an estimate; frames past it are ignored.
    ContactSheet(int totalFrames, int count, int frameWidth, int frameHeight, const Background& background);

    bool Wants(int frameIndex) const;
    void Add(int frameIndex, const Image& frame);
    Image Compose() const;

    static constexpr int kColumns = 4;
    static constexpr int kMaxThumbWidth = 320;
    static constexpr int kGap = 4;

private:
    std::vector<int> indices_;
    std::vector<Image> thumbs_;
    int thumbWidth_ = 0, thumbHeight_ = 0;
    Background background_;
};

}  // namespace render
