/*
 * Builds a string together with its attribute runs. The runs stay sorted by location, contiguous
 * and non-empty, which lets attributesAt binary-search them. Anchors are kept apart as plain name
 * and location pairs.
 */
#include "host/styled_text.h"

#include <algorithm>

#include "host/attachment.h"

namespace tavi {

void StyledText::append(const QString& text, const TextAttributes& attributes) {
    // Empty text adds no zero-length run, which keeps every run at least one unit long.
    if (text.isEmpty()) {
        return;
    }
    const qsizetype location = text_.size();
    text_.append(text);
    // Attachments stay runs of their own; everything else merges with an equal neighbour.
    if (!runs_.empty() && !attributes.attachment && runs_.back().attributes == attributes) {
        runs_.back().length += text.size();
        return;
    }
    runs_.push_back(StyledRun{location, text.size(), attributes});
}

// Goes through append for each run, so a run equal to this text's last run merges across the join.
void StyledText::append(const StyledText& other) {
    for (const StyledRun& run : other.runs_) {
        append(other.text_.mid(run.location, run.length), run.attributes);
    }
}

void StyledText::addAnchor(const QString& name, qsizetype location) {
    anchors_.push_back(TextAnchor{name, location});
}

const TextAttributes* StyledText::attributesAt(qsizetype index) const {
    if (index < 0 || index >= text_.size()) {
        return nullptr;
    }
    // upper_bound finds the first run that starts after index, and the run before it contains
    // index. With runs at 0 and 5, index 5 gives the second run. The first run starts at 0 and the
    // text is non-empty here, so prev never steps before begin.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](qsizetype i, const StyledRun& run) { return i < run.location; });
    return &std::prev(it)->attributes;
}

}  // namespace tavi
