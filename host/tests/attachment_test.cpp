/*
 * Tests how pictures become attachment runs and how they are sized.
 * NativeMarkdownRenderer::attachment must emit one attachment character carrying the given
 * attributes, scaled and offset when it is built, and nothing for pictures without area.
 * PreviewAttachment's layout must narrow the preferred bounds to fit the line. pictureCopyText and
 * pictureAccessibleName are checked for the text copied and spoken for formulas, diagrams and
 * images.
 */
#include <gtest/gtest.h>

#include "host/picture_text.h"
#include "host/renderer.h"
#include "test_support.h"

namespace tavi {
namespace {

// Only width and height are set; the rest of the PreviewImage stays default.
PreviewImage imageOf(double width, double height) {
    PreviewImage image;
    image.width = width;
    image.height = height;
    return image;
}

void expectNear(const AttachmentRect& got, const AttachmentRect& expected) {
    EXPECT_DOUBLE_EQ(got.x, expected.x);
    EXPECT_DOUBLE_EQ(got.y, expected.y);
    EXPECT_DOUBLE_EQ(got.width, expected.width);
    EXPECT_DOUBLE_EQ(got.height, expected.height);
}

TEST(HostAttachment, BuildTimeScale) {
    struct Case {
        double w, h;
        bool raster;
        double depth;
        AttachmentRect bounds;
    };
    // Rows are width, height, raster flag, depth and expected bounds. Raster pictures are halved:
    // 100x50 becomes 50x25. Width is capped at 640 and height at 1200, keeping the ratio:
    // 2000x1000 becomes 640x320 and 300x3000 becomes 120x1200. y is minus depth times the shown
    // height, so 0.3 × 25 gives -7.5.
    const Case cases[] = {
        {100, 50, true, 0.3, {0, -7.5, 50, 25}},
        {2000, 1000, false, 0, {0, 0, 640, 320}},
        {300, 3000, false, 0, {0, 0, 120, 1200}},
        {20, 10, false, 0, {0, 0, 20, 10}},
        {20, 10, true, 0, {0, 0, 10, 5}},
        {4000, 100, true, 0.5, {0, -8, 640, 16}},
        {400, 400, false, 0.25, {0, -100, 400, 400}},
    };
    for (const Case& c : cases) {
        const StyledText text =
            NativeMarkdownRenderer::attachment(imageOf(c.w, c.h), TextAttributes{}, c.depth, c.raster);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // The run's text is the single attachment character, so the picture takes one unit of the
        // string.
        ASSERT_EQ(text.string(), QString(QChar(attachmentCharacter)));
        const auto& attachment = text.runs().front().attributes.attachment;
        ASSERT_TRUE(attachment);
        expectNear(attachment->bounds, c.bounds);
        // Building sets both rects to the same value; layout later starts from preferredBounds.
        EXPECT_EQ(attachment->preferredBounds, attachment->bounds);
    }
}

TEST(HostAttachment, PicturesWithoutAreaAddNothing) {
    // A zero or negative width or height gives empty text rather than an attachment.
    for (const auto& [w, h] : {std::pair{0.0, 10.0}, std::pair{10.0, 0.0}, std::pair{-1.0, 5.0}}) {
        EXPECT_TRUE(NativeMarkdownRenderer::attachment(imageOf(w, h), TextAttributes{}, 0, false).isEmpty());
    }
}

TEST(HostAttachment, TheRunCarriesTheGivenAttributes) {
    TextAttributes attributes;
    attributes.link = QUrl("https://example.com");
    attributes.paragraphStyle.headIndent = 40;
    const StyledText text = NativeMarkdownRenderer::attachment(imageOf(10, 10), attributes, 0, false);
    const TextAttributes& run = text.runs().front().attributes;
    EXPECT_EQ(run.link, attributes.link);
    EXPECT_EQ(run.paragraphStyle.headIndent, 40);
}

TEST(HostAttachment, LayoutFitsThePictureToTheLine) {
    PreviewAttachment attachment;
    attachment.preferredBounds = AttachmentRect{0, -64, 640, 320};
    const TextContainer container{5};
    struct Case {
        const TextContainer* container;
        double lineWidth;
        AttachmentRect expected;
    };
    // In a container, a 400-point line narrows the picture to 390 and scales height and y by the
    // same ratio, e.g. 320 × 390 / 640 = 195. Without a container the full 400 is used. The
    // picture is never widened past its preferred size. A zero-width line still gets one point,
    // giving 0.5 high and y -0.1.
    const Case cases[] = {
        {&container, 400, {0, -64 * 390.0 / 640, 390, 320 * 390.0 / 640}},
        {nullptr, 400, {0, -40, 400, 200}},
        {&container, 2000, {0, -64, 640, 320}},  // never enlarged
        {&container, 0, {0, -0.1, 1, 0.5}},      // at least one point of room
    };
    for (const Case& c : cases) {
        const AttachmentRect got = attachment.attachmentBoundsForTextContainer(
            c.container, AttachmentRect{0, 0, c.lineWidth, 20}, QPointF(), 0);
        SCOPED_TRACE(c.lineWidth);
        expectNear(got, c.expected);
    }
}

TEST(HostAttachment, AFreshAttachmentHasZeroBounds) {
    const PreviewAttachment attachment;
    EXPECT_EQ(attachment.preferredBounds, AttachmentRect{});
    EXPECT_EQ(attachment.bounds, AttachmentRect{});
}

TEST(HostPictureText, CopiedAndSpokenWords) {
    using Kind = PictureText::Kind;
    struct Case {
        PictureText text;
        QString copied;
        QString spoken;
    };
    // Formulas copy inside $ or $$ fences, with trailing newlines dropped. Diagrams copy inside a
    // mermaid fence and are spoken with their kind when one is given. Images copy and speak their
    // alt text. Empty sources fall back to the spoken names Image and Formula.
    const Case cases[] = {
        {{Kind::inlineFormula, "x^2", {}, {}}, "$x^2$", "x^2"},
        {{Kind::displayFormula, "\\frac{a}{b}", {}, {}}, "$$\n\\frac{a}{b}\n$$", "\\frac{a}{b}"},
        {{Kind::displayFormula, "a\n\n", {}, {}}, "$$\na\n$$", "a"},
        {{Kind::diagram, "pie\n  \"A\" : 1\n", "pie", {}},
         "```mermaid\npie\n  \"A\" : 1\n```",
         "Mermaid diagram: pie"},
        {{Kind::diagram, "graph TD", {}, {}}, "```mermaid\ngraph TD\n```", "Mermaid diagram"},
        // A fence in the diagram's text (a label) does not close the block early.
        {{Kind::diagram, "graph TD\n  A[```]", "flowchart", {}},
         "````mermaid\ngraph TD\n  A[```]\n````",
         "Mermaid diagram: flowchart"},
        {{Kind::image, "A cat", {}, "/d/cat.png"}, "A cat", "A cat"},
        {{Kind::image, {}, {}, {}}, "", "Image"},
        // From a library that sends no source.
        {{Kind::inlineFormula, {}, {}, {}}, "$$", "Formula"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pictureCopyText(c.text), c.copied) << c.text.source.toStdString();
        EXPECT_EQ(pictureAccessibleName(c.text), c.spoken) << c.text.source.toStdString();
    }
}

}  // namespace
}  // namespace tavi
