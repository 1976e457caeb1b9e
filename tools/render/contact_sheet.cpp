/*
 * Picks evenly spaced frames of a run, shrinks them as they arrive and lays them out in a grid.
 * The constructor fixes the ascending frame numbers; Wants and Add search them, and a number's
 * position is also its thumbnail slot and grid cell. Compose can run at any point, leaving cells
 * without a thumbnail as background.
 */
#include "tools/render/contact_sheet.h"

#include <algorithm>
#include <cmath>

namespace render {

std::vector<int> SheetFrameIndices(int total, int count)
{
    std::vector<int> out;
    if (total <= 0 || count <= 0)
        return out;
    // The spacing below divides by count - 1.
    if (count == 1)
        return {0};
    for (int k = 0; k < count; ++k) {
        // 4 of 10 frames gives 0, 3, 6, 9. Asking for 5 of 3 rounds to 0, 1, 1, 2, 2, and the
        // repeats are dropped.
        const int index = int(std::lround(double(k) * (total - 1) / (count - 1)));
        if (out.empty() || out.back() != index)
            out.push_back(index);
    }
    return out;
}

ContactSheet::ContactSheet(int totalFrames, int count, int frameWidth, int frameHeight, const Background& background)
    : indices_(SheetFrameIndices(totalFrames, count)), background_(background)
{
    // Frames are never enlarged: 1920x1080 becomes 320x180. Very flat frames keep a height of at
    // least 1.
    thumbWidth_ = std::min(frameWidth, kMaxThumbWidth);
    thumbHeight_ = std::max(1, int(std::lround(double(frameHeight) * thumbWidth_ / std::max(frameWidth, 1))));
    thumbs_.resize(indices_.size());
}

bool ContactSheet::Wants(int frameIndex) const
{
    return std::binary_search(indices_.begin(), indices_.end(), frameIndex);
}

void ContactSheet::Add(int frameIndex, const Image& frame)
{
    const auto it = std::lower_bound(indices_.begin(), indices_.end(), frameIndex);
    // Frames that were not chosen are ignored; adding a chosen one again replaces its thumbnail.
    if (it == indices_.end() || *it != frameIndex)
        return;
    thumbs_[size_t(it - indices_.begin())] = CompositeOver(Resize(frame, thumbWidth_, thumbHeight_), background_);
}

Image ContactSheet::Compose() const
{
    const int cells = int(thumbs_.size());
    // At least one column keeps the division below valid when there are no cells. Five cells give
    // 4 columns and (5 + 3) / 4 = 2 rows.
    const int columns = std::max(1, std::min(cells, kColumns));
    const int rows = std::max(1, (cells + columns - 1) / columns);
    Image sheet(kGap + columns * (thumbWidth_ + kGap), kGap + rows * (thumbHeight_ + kGap), AlphaMode::Straight);
    for (size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = sheet.rgba[i + 1] = sheet.rgba[i + 2] = 24;
        sheet.rgba[i + 3] = 255;
    }
    for (int c = 0; c < cells; ++c) {
        const Image& thumb = thumbs_[size_t(c)];
        if (thumb.Empty())
            continue;  // the run ended before this frame
        // With 320x180 thumbnails, cell 5 is column 1, row 1, so left is 4 + 324 = 328 and top is
        // 4 + 184 = 188.
        const int left = kGap + (c % columns) * (thumbWidth_ + kGap);
        const int top = kGap + (c / columns) * (thumbHeight_ + kGap);
        for (int y = 0; y < thumb.height; ++y)
            std::copy_n(thumb.Pixel(0, y), size_t(thumb.width) * 4, sheet.Pixel(left, top + y));
    }
    return sheet;
}

}  // namespace render
