// Anchor names for headings, made the way GitHub makes them, so `#section` links in real documents
// find their heading.
#pragma once

#include <QHash>

#include <QString>

namespace tavi {

// Lower case; letters, marks, digits, `_` and `-` kept, spaces become `-`, everything else dropped.
QString headingSlug(const QString& text);

// Gives each slug of a document once: a repeated "a" becomes "a-1", then "a-2".
class SlugRegistry {
  public:
    QString unique(const QString& text);

  private:
    QHash<QString, int> seen_;
};

}  // namespace tavi
