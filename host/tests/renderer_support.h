// Rendering a token list in tests and reading attributes back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/renderer.h"
#include "test_support.h"

namespace tavi::test {

// Builds a renderer for a single call, with a new cancellation flag that is never stopped, in the
// light appearance unless dark is set. On failure it records a test failure and returns an empty
// StyledText, so later checks fail on the content instead of reading from an error.
inline StyledText renderTokens(const std::vector<PreviewToken>& tokens, bool dark = false,
                               QUrl document = QUrl::fromLocalFile("/nonexistent/doc.md")) {
    NativeMarkdownRenderer renderer(std::move(document), std::make_shared<PreviewCancellation>(), dark);
    auto result = renderer.render(tokens);
    EXPECT_TRUE(result) << (result ? "" : result.error().description);
    return result ? std::move(*result) : StyledText{};
}

// Attributes of the first occurrence of `needle`.
inline TextAttributes attributesOf(const StyledText& text, const QString& needle) {
    // indexOf returns -1 when the needle is missing; that case is reported as a test failure.
    const qsizetype at = text.string().indexOf(needle);
    EXPECT_GE(at, 0) << needle.toStdString() << " not in " << text.string().toStdString();
    // Only a found position is looked up, and the lookup may still give null; either way default
    // attributes are returned, so callers always get a value to compare.
    const TextAttributes* found = at >= 0 ? text.attributesAt(at) : nullptr;
    return found ? *found : TextAttributes{};
}

}  // namespace tavi::test
