/*
 * Draws an alert's title icon into a transparent 32-pixel square, with outlines only, in a 3-pixel
 * round-capped pen of the alert's colour. The kind picks the shape: "note", "tip", "important" and
 * "warning" each have one, and any other kind gets the caution octagon. The important, warning and
 * caution shapes share the exclamation helper, which places its dot 5 pixels below the stem.
 */
#include "alert_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace tavi {
namespace {

// Every coordinate below is laid out on this 32-pixel grid, including the octagon's corners.
constexpr int side = 32;

// An exclamation mark centred at x, its stem from `top` to `bottom` and a dot below.
void exclamation(QPainter& painter, double x, double top, double bottom) {
    painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    // With the round cap set below, a single point comes out as a round dot as wide as the pen.
    painter.drawPoint(QPointF(x, bottom + 5));
}

}  // namespace

QImage alertIcon(std::string_view kind, const SrgbColor& color) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                              static_cast<float>(color.blue)));
    pen.setWidthF(3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    // The shapes are only outlined, so the exclamation marks and strokes drawn inside them stay
    // visible.
    painter.setBrush(Qt::NoBrush);

    if (kind == "note") {
        // A radius of 13.5 around 16 plus half the 3-pixel pen reaches from 1 to 31, inside the
        // image.
        painter.drawEllipse(QPointF(16, 16), 13.5, 13.5);
        painter.drawLine(QPointF(16, 14), QPointF(16, 23));
        painter.drawPoint(QPointF(16, 9));
    } else if (kind == "tip") {
        // A light bulb: the glass, then the base below it.
        QPainterPath bulb;
        bulb.moveTo(11.5, 21);
        bulb.cubicTo(5, 16, 7, 3, 16, 3);
        bulb.cubicTo(25, 3, 27, 16, 20.5, 21);
        bulb.closeSubpath();
        painter.drawPath(bulb);
        painter.drawLine(QPointF(12, 25), QPointF(20, 25));
        painter.drawLine(QPointF(13.5, 29), QPointF(18.5, 29));
    } else if (kind == "important") {
        // A speech bubble with an exclamation mark.
        QPainterPath bubble;
        bubble.moveTo(4, 5);
        bubble.lineTo(28, 5);
        bubble.lineTo(28, 22);
        bubble.lineTo(14, 22);
        bubble.lineTo(8, 28);
        bubble.lineTo(8, 22);
        bubble.lineTo(4, 22);
        bubble.closeSubpath();
        painter.drawPath(bubble);
        exclamation(painter, 16, 9, 13);
    } else if (kind == "warning") {
        QPainterPath triangle;
        triangle.moveTo(16, 3);
        triangle.lineTo(30, 28);
        triangle.lineTo(2, 28);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        exclamation(painter, 16, 12, 18);
    } else {
        // Caution: an octagon.
        QPainterPath octagon;
        // Cutting 9 off each corner with a 3-pixel inset puts the corners at 3, 9, 23 and 29.
        const double a = 9;
        octagon.moveTo(a, 3);
        octagon.lineTo(side - a, 3);
        octagon.lineTo(side - 3, a);
        octagon.lineTo(side - 3, side - a);
        octagon.lineTo(side - a, side - 3);
        octagon.lineTo(a, side - 3);
        octagon.lineTo(3, side - a);
        octagon.lineTo(3, a);
        octagon.closeSubpath();
        painter.drawPath(octagon);
        exclamation(painter, 16, 9, 17);
    }
    // Ends painting before the image is returned, so the caller gets finished pixels.
    painter.end();
    return image;
}

}  // namespace tavi
