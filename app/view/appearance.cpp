/*
 * Builds the preview's light or dark palette on top of a base palette and turns styled-text
 * colours into QColors against it. appearancePalette writes the same ten roles into every colour
 * group, and resolveColor maps each SystemColor onto one of those roles, so a system colour
 * follows whichever palette is passed in. opaqueOverBase then blends a translucent colour onto
 * that palette's Base, giving a solid colour for decorations drawn over each other.
 */
#include "appearance.h"

#include <variant>

namespace tavi::app {

bool paletteIsDark(const QPalette& palette) {
    // Qt's lightness runs from 0 to 255, so anything below the midpoint 128 counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette appearancePalette(const QPalette& base, bool dark) {
    QPalette palette = base;
    // Label colours are the foreground at reduced opacity, as the platform's text views use them.
    // GitHub's page: canvas, text, muted text, borders and links of its light and dark themes.
    const QColor background = dark ? QColor(0x0d, 0x11, 0x17) : QColor(255, 255, 255);
    const QColor window = dark ? QColor(0x15, 0x1b, 0x23) : QColor(0xf6, 0xf8, 0xfa);
    const QColor label = dark ? QColor(0xf0, 0xf6, 0xfc) : QColor(0x1f, 0x23, 0x28);
    const QColor secondary = dark ? QColor(0x91, 0x98, 0xa1) : QColor(0x59, 0x63, 0x6e);
    const QColor separator = dark ? QColor(0x3d, 0x44, 0x4d) : QColor(0xd1, 0xd9, 0xe0);
    const QColor control = dark ? QColor(0x15, 0x1b, 0x23) : QColor(0xf6, 0xf8, 0xfa);
    const QColor link = dark ? QColor(0x44, 0x93, 0xf8) : QColor(0x09, 0x69, 0xda);
    // All three groups get the same colours, so an inactive or disabled window looks the same as
    // the active one.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Text, label);
        palette.setColor(group, QPalette::WindowText, label);
        palette.setColor(group, QPalette::PlaceholderText, secondary);
        palette.setColor(group, QPalette::Mid, separator);
        palette.setColor(group, QPalette::AlternateBase, control);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::ToolTipBase, control);
        palette.setColor(group, QPalette::ToolTipText, label);
    }
    return palette;
}

// Plain alpha blending per channel: red (1, 0, 0) at alpha 0.5 over a white base (1, 1, 1) gives
// (1, 0.5, 0.5), and the result is fully opaque.
QColor opaqueOverBase(const QColor& color, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base);
    const double alpha = color.alphaF();
    auto mix = [alpha](double top, double bottom) { return top * alpha + bottom * (1 - alpha); };
    return QColor::fromRgbF(static_cast<float>(mix(color.redF(), base.redF())),
                            static_cast<float>(mix(color.greenF(), base.greenF())),
                            static_cast<float>(mix(color.blueF(), base.blueF())));
}

// The variant is tried as SystemColor, then SrgbColor, and anything else is read as
// CalibratedWhiteColor.
QColor resolveColor(const TextColor& color, const QPalette& palette) {
    if (const auto* system = std::get_if<SystemColor>(&color)) {
        switch (*system) {
            case SystemColor::label:
                return palette.color(QPalette::Text);
            case SystemColor::secondaryLabel:
                return palette.color(QPalette::PlaceholderText);
            case SystemColor::separator:
                return palette.color(QPalette::Mid);
            case SystemColor::controlBackground:
                return palette.color(QPalette::AlternateBase);
            case SystemColor::textBackground:
                return palette.color(QPalette::Base);
        }
        // Reached only for a value outside the listed enumerators; it falls back to the label
        // colour.
        return palette.color(QPalette::Text);
    }
    if (const auto* srgb = std::get_if<SrgbColor>(&color)) {
        return QColor::fromRgbF(static_cast<float>(srgb->red), static_cast<float>(srgb->green),
                                static_cast<float>(srgb->blue), static_cast<float>(srgb->alpha));
    }
    const auto& white = std::get<CalibratedWhiteColor>(color);
    // One grey level goes to all three channels, so 0.5 gives mid grey at the stored alpha.
    const auto level = static_cast<float>(white.white);
    return QColor::fromRgbF(level, level, level, static_cast<float>(white.alpha));
}

}  // namespace tavi::app
