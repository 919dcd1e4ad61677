/*
 * Renders a StyledText as a plain-text listing, one line per run, so rendered output can be
 * compared as text. Each line starts with the run's location+length and its quoted text. Control
 * characters and the attachment character in that text are escaped. Then come fields separated by
 * " | ": the font, optional colours, chip, strike and link, the paragraph style with its tab stops
 * and table cells, and any picture's sizes. Each helper in the anonymous namespace formats one
 * attribute type onto the shared stream.
 */
#include "host/styled_dump.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <variant>

#include "host/attachment.h"

namespace tavi {
namespace {

// sRGB components are scaled by 255 but alpha is printed as stored. For example, red 1.0 with
// alpha 0.5 prints srgb(255,0,0,0.5).
std::string colorName(const TextColor& color) {
    std::ostringstream out;
    if (const auto* system = std::get_if<SystemColor>(&color)) {
        switch (*system) {
            case SystemColor::label:
                return "label";
            case SystemColor::secondaryLabel:
                return "secondaryLabel";
            case SystemColor::separator:
                return "separator";
            case SystemColor::controlBackground:
                return "controlBackground";
            case SystemColor::textBackground:
                return "textBackground";
        }
        // Reached only for a SystemColor value outside the listed enumerators.
        return "?";
    }
    if (const auto* srgb = std::get_if<SrgbColor>(&color)) {
        out << "srgb(" << srgb->red * 255 << ',' << srgb->green * 255 << ',' << srgb->blue * 255 << ','
            << srgb->alpha << ')';
        return out.str();
    }
    // Anything that is neither a system nor an sRGB colour is read as calibrated white.
    const auto& white = std::get<CalibratedWhiteColor>(color);
    out << "white(" << white.white << ',' << white.alpha << ')';
    return out.str();
}

std::string quoted(const QString& text) {
    // Escape on UTF-16 units, then encode once, so that surrogate pairs stay whole.
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u == u'"' || u == u'\\') {
            out += QChar(u'\\');
            out += c;
        } else if (u < 0x20 || u == attachmentCharacter) {
            out += QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, QChar(u'0'));
        } else {
            out += c;
        }
    }
    out += QChar(u'"');
    return out.toStdString();
}

void writeFont(std::ostream& out, const TextFont& font) {
    // Any family other than system prints as mono.
    out << (font.family == FontFamily::system ? "system " : "mono ") << font.pointSize;
    if (font.bold) {
        out << " bold";
    }
    if (font.italic) {
        out << " italic";
    }
}

void writeParagraph(std::ostream& out, const ParagraphStyle& style) {
    out << "spacing " << style.lineSpacing << " after " << style.paragraphSpacing << " indent "
        << style.firstLineHeadIndent << '/' << style.headIndent << " tabs";
    for (const TextTab& tab : style.tabStops) {
        out << " L" << tab.location;
    }
    for (const auto& block : style.textBlocks) {
        out << " cell(row " << block->startingRow << " col " << block->startingColumn << " of "
            << (block->table ? block->table->numberOfColumns : 0) << " pad " << block->padding << " border "
            << block->borderWidth << ' ' << colorName(block->borderColor) << " bg "
            << colorName(block->backgroundColor) << ')';
    }
}

}  // namespace

std::string dumpStyledText(const StyledText& text) {
    std::ostringstream out;
    for (const StyledRun& run : text.runs()) {
        const TextAttributes& a = run.attributes;
        // Slices the document string by the run's range, so the quoted text is exactly what the
        // run covers.
        out << run.location << '+' << run.length << ' ' << quoted(text.string().mid(run.location, run.length))
            << " | font ";
        writeFont(out, a.font);
        if (a.foregroundColor) {
            out << " | fg " << colorName(*a.foregroundColor);
        }
        if (a.backgroundColor) {
            out << " | bg " << colorName(*a.backgroundColor);
        }
        if (a.codeChip) {
            out << " | chip";
        }
        if (a.strikethroughStyle) {
            out << " | strike " << *a.strikethroughStyle;
        }
        if (a.link) {
            out << " | link " << a.link->toString(QUrl::FullyEncoded).toStdString();
        }
        out << " | para ";
        writeParagraph(out, a.paragraphStyle);
        // Prints both the picture's pixel size and the bounds it is shown at, which differ when it
        // is scaled.
        if (a.attachment) {
            const AttachmentRect& b = a.attachment->bounds;
            out << " | picture " << a.attachment->image.pixelSize().width() << 'x'
                << a.attachment->image.pixelSize().height() << "px shown " << b.width << 'x' << b.height
                << " y " << b.y;
        }
        out << '\n';
    }
    return out.str();
}

}  // namespace tavi
