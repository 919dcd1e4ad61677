/*
 * Scales styled text for zooming. steppedZoom walks a fixed ladder of zoom levels;
 * scaledStyledText rebuilds the text run by run, passing each run's attributes through a Scaler,
 * then copies the anchors at their unchanged character positions. The Scaler multiplies the
 * lengths of a run's font and paragraph style and makes scaled copies of table cells and pictures,
 * so the originals shared with the unscaled text stay as they are.
 */
#include "zoom.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "host/attachment.h"

namespace tavi::app {
namespace {

// Ascending, as the binary searches in steppedZoom need; its ends match minimumZoom and
// maximumZoom.
constexpr std::array<double, 13> zoomSteps{0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

AttachmentRect scaled(AttachmentRect rect, double zoom) {
    return AttachmentRect{rect.x * zoom, rect.y * zoom, rect.width * zoom, rect.height * zoom};
}

// Table cells compare by identity, so every run of one cell must get the same scaled cell.
class Scaler {
  public:
    explicit Scaler(double zoom) : zoom_(zoom) {}

    TextAttributes operator()(TextAttributes attributes) {
        attributes.font.pointSize *= zoom_;
        ParagraphStyle& style = attributes.paragraphStyle;
        for (double* length : {&style.lineSpacing, &style.paragraphSpacing, &style.paragraphSpacingBefore,
                               &style.headIndent, &style.firstLineHeadIndent, &style.ruleGap}) {
            *length *= zoom_;
        }
        for (TextTab& tab : style.tabStops) {
            tab.location *= zoom_;
        }
        for (QuoteBar& bar : style.quoteBars) {
            bar.indent *= zoom_;
        }
        for (auto& block : style.textBlocks) {
            block = cell(block);
        }
        if (attributes.attachment) {
            attributes.attachment = picture(attributes.attachment);
        }
        return attributes;
    }

  private:
    std::shared_ptr<const TextTableBlock> cell(const std::shared_ptr<const TextTableBlock>& original) {
        if (!original) {
            return original;
        }
        // operator[] inserts an empty pointer for a cell not yet seen, so the first run of a cell
        // makes the copy and later runs reuse it.
        auto& made = cells_[original.get()];
        if (!made) {
            auto copy = std::make_shared<TextTableBlock>(*original);
            copy->padding *= zoom_;
            if (copy->horizontalPadding) {
                *copy->horizontalPadding *= zoom_;
            }
            made = std::move(copy);
        }
        return made;
    }

    std::shared_ptr<const PreviewAttachment> picture(
        const std::shared_ptr<const PreviewAttachment>& original) {
        // Pictures are copied for each run, with no cache.
        auto copy = std::make_shared<PreviewAttachment>(*original);
        copy->bounds = scaled(copy->bounds, zoom_);
        copy->preferredBounds = scaled(copy->preferredBounds, zoom_);
        copy->naturalScale *= zoom_;
        copy->formulaXHeight *= zoom_;  // in points at the bounds' size
        return copy;
    }

    double zoom_;
    std::map<const TextTableBlock*, std::shared_ptr<const TextTableBlock>> cells_;
};

}  // namespace

double steppedZoom(double zoom, int direction) {
    if (direction > 0) {
        // The small tolerance keeps a zoom equal to a step up to rounding from landing on that
        // same step: from 1.1 up gives 1.25, from 1.05 gives 1.1, from 3.0 gives maximumZoom.
        const auto next = std::upper_bound(zoomSteps.begin(), zoomSteps.end(), zoom + 1e-6);
        return next == zoomSteps.end() ? maximumZoom : *next;
    }
    if (direction < 0) {
        // From 1.1 down, lower_bound finds 1.1 and the step before it, 1.0, is returned; from 0.5
        // down gives minimumZoom.
        const auto below = std::lower_bound(zoomSteps.begin(), zoomSteps.end(), zoom - 1e-6);
        return below == zoomSteps.begin() ? minimumZoom : *(below - 1);
    }
    // A direction of zero only clamps the zoom into range.
    return std::clamp(zoom, minimumZoom, maximumZoom);
}

StyledText scaledStyledText(const StyledText& text, double zoom) {
    // At 100% the text is returned as it is, with no copies made.
    if (zoom == 1.0) {
        return text;
    }
    Scaler scale(zoom);
    StyledText result;
    for (const StyledRun& run : text.runs()) {
        result.append(text.string().mid(run.location, run.length), scale(run.attributes));
    }
    for (const TextAnchor& anchor : text.anchors()) {
        result.addAnchor(anchor.name, anchor.location);
    }
    return result;
}

}  // namespace tavi::app
