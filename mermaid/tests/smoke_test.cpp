/*
 * Checks that a minimal flowchart renders with default settings without error.
 */
#include <gtest/gtest.h>

#include "mermaid/render.h"

TEST(MermaidSmoke, RendersFlowchart) {
    mermaid::Request r;
    r.text = "flowchart LR\nA --> B";
    auto svg = mermaid::render(r);
    ASSERT_TRUE(svg.has_value()) << mermaid::describe(svg.error());
}
