/*
 * Builds the text that a rendered formula, diagram or image stands for. pictureCopyText wraps the
 * source in its Markdown delimiters so that a copy pastes back as source, and
 * pictureAccessibleName gives a short name for assistive technology. Both switch on
 * PictureText::Kind, and image falls through to the plain source.
 */
#include "host/picture_text.h"

#include <algorithm>

namespace tavi {

namespace {

// The text ending in exactly one line break, so that a closing line can follow it.
QString asLines(const QString& text) {
    // For example "a\r\n\n" becomes "a\n", and an empty text becomes a lone "\n".
    QString lines = text;
    while (lines.endsWith(QChar(u'\n')) || lines.endsWith(QChar(u'\r'))) {
        lines.chop(1);
    }
    return lines + QChar(u'\n');
}

// A fence longer than every run of backticks in the text, and at least three long.
QString fenceFor(const QString& text) {
    qsizetype longest = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        // A run resets on any other character; for example text holding "````" gives longest 4, so
        // the fence is 5 backticks long.
        run = c == QChar(u'`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return QString(std::max<qsizetype>(3, longest + 1), QChar(u'`'));
}

}  // namespace

QString pictureCopyText(const PictureText& text) {
    switch (text.kind) {
        case PictureText::Kind::inlineFormula:
            // Inline formulas stay on one line, so no line breaks are added around them.
            return QStringLiteral("$") + text.source + QStringLiteral("$");
        case PictureText::Kind::displayFormula:
            return QStringLiteral("$$\n") + asLines(text.source) + QStringLiteral("$$");
        case PictureText::Kind::diagram: {
            const QString fence = fenceFor(text.source);
            // For example source "graph TD" gives "```mermaid\ngraph TD\n```".
            return fence + QStringLiteral("mermaid\n") + asLines(text.source) + fence;
        }
        case PictureText::Kind::image:
            break;
    }
    return text.source;
}

QString pictureAccessibleName(const PictureText& text) {
    switch (text.kind) {
        case PictureText::Kind::inlineFormula:
        case PictureText::Kind::displayFormula: {
            // Trimming applies only to the name; the copied text keeps the source as written.
            const QString source = text.source.trimmed();
            return source.isEmpty() ? QStringLiteral("Formula") : source;
        }
        case PictureText::Kind::diagram:
            return text.diagramType.isEmpty() ? QStringLiteral("Mermaid diagram")
                                              : QStringLiteral("Mermaid diagram: ") + text.diagramType;
        case PictureText::Kind::image:
            break;
    }
    // An image is named by its source text, or "Image" when that is empty.
    return text.source.isEmpty() ? QStringLiteral("Image") : text.source;
}

}  // namespace tavi
