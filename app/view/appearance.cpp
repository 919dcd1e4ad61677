#include "appearance.h"

#include <variant>

namespace tavi::app {

bool paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QPalette appearancePalette(const QPalette& base, bool dark) {
    QPalette palette = base;
    // Label colours are the foreground at reduced opacity, as the platform's text views use them.
    const QColor background = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    const QColor window = dark ? QColor(40, 40, 40) : QColor(236, 236, 236);
    const QColor label = dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    const QColor secondary = dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
    const QColor separator = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 40);
    const QColor control = dark ? QColor(44, 44, 44) : QColor(245, 245, 245);
    const QColor link = dark ? QColor(65, 156, 255) : QColor(0, 104, 218);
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
        return palette.color(QPalette::Text);
    }
    if (const auto* srgb = std::get_if<SrgbColor>(&color)) {
        return QColor::fromRgbF(static_cast<float>(srgb->red), static_cast<float>(srgb->green),
                                static_cast<float>(srgb->blue), static_cast<float>(srgb->alpha));
    }
    const auto& white = std::get<CalibratedWhiteColor>(color);
    const auto level = static_cast<float>(white.white);
    return QColor::fromRgbF(level, level, level, static_cast<float>(white.alpha));
}

}  // namespace tavi::app
