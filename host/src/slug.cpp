/*
 * Turns heading text into anchor slugs and hands out unique ones. headingSlug lowercases the text
 * and walks it one code point at a time, joining surrogate pairs. Each space becomes a hyphen.
 * Hyphens, underscores, letters, marks, numbers and connector punctuation are kept, and every
 * other character is dropped. SlugRegistry::unique remembers each slug it returns. On a repeat it
 * appends -1, -2 and so on, keeping a counter per base so later repeats continue where the last
 * one stopped.
 */
#include "host/slug.h"

namespace tavi {

QString headingSlug(const QString& text) {
    QString slug;
    slug.reserve(text.size());
    const QString lower = text.toLower();
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char32_t code = lower.at(i).unicode();
        qsizetype units = 1;
        // A high surrogate followed by a low one is one code point outside the BMP, so both units
        // are classified and copied together. A lone surrogate is classified on its own.
        if (lower.at(i).isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            units = 2;
        }
        if (code == U' ') {
            slug.append(u'-');
        } else if (code == U'-' || code == U'_') {
            // Here code is '-' or '_', both in the BMP, so narrowing to one UTF-16 unit loses
            // nothing.
            slug.append(QChar(static_cast<char16_t>(code)));
        } else {
            switch (QChar::category(code)) {
                case QChar::Letter_Uppercase:
                case QChar::Letter_Lowercase:
                case QChar::Letter_Titlecase:
                case QChar::Letter_Modifier:
                case QChar::Letter_Other:
                case QChar::Mark_NonSpacing:
                case QChar::Mark_SpacingCombining:
                case QChar::Mark_Enclosing:
                case QChar::Number_DecimalDigit:
                case QChar::Number_Letter:
                case QChar::Number_Other:
                case QChar::Punctuation_Connector:
                    slug.append(lower.mid(i, units));
                    break;
                default:
                    break;
            }
        }
        // Skips a low surrogate already consumed, so the loop's ++i lands on the next code point.
        i += units - 1;
    }
    return slug;
}

QString SlugRegistry::unique(const QString& text) {
    const QString base = headingSlug(text);
    QString slug = base;
    // The counter is a reference into the map, so it persists between calls. Example: headings
    // "Intro", "Intro 1", "Intro" give intro, intro-1, then intro-2, because intro-1 is already
    // taken and the loop tries the next number.
    if (auto found = seen_.find(base); found != seen_.end()) {
        int& next = found.value();
        do {
            slug = base + u'-' + QString::number(++next);
        } while (seen_.contains(slug));
    }
    // The slug is never already a key here, so no counter is reset. Storing it with 0 lets a later
    // identical base start numbering at 1.
    seen_.insert(slug, 0);
    return slug;
}

}  // namespace tavi
