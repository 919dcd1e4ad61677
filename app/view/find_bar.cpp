/*
 * Finds a query in the preview document and lets the user walk through the matches from a small
 * bar. findMatches collects text matches through QTextDocument::find and picture matches through
 * each picture's source property, then merges them into one list in position order. FindBar keeps
 * that list in matches_, with current_ as the index of the highlighted match. Each search picks a
 * current match and calls showMatches, which paints all matches as the view's extra selections,
 * frames picture matches, updates the count label and moves the view's cursor. step and the Enter
 * keys move current_ around the list, and close clears everything it set on the view.
 */
#include "find_bar.h"

#include <algorithm>
#include <iterator>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "picture_object.h"
#include "preview_text_view.h"

namespace tavi::app {

std::vector<QTextCursor> findMatches(const QTextDocument& document, const QString& query) {
    std::vector<QTextCursor> matches;
    if (query.isEmpty()) {
        return matches;
    }
    // A query with any upper-case letter is matched case-sensitively; an all-lower-case query such
    // as "foo" also finds "Foo".
    bool capitals = false;
    for (const QChar c : query) {
        capitals = capitals || c.isUpper();
    }
    const QTextDocument::FindFlags flags =
        capitals ? QTextDocument::FindCaseSensitively : QTextDocument::FindFlags();
    QTextCursor at(const_cast<QTextDocument*>(&document));
    // Each find starts from the previous match's cursor, whose position is the end of that match,
    // so matches never overlap; hidden matches are skipped and do not count toward the cap.
    while (static_cast<int>(matches.size()) < maximumFindMatches) {
        const QTextCursor found = document.find(query, at, flags);
        if (found.isNull()) {
            break;
        }
        // Text of closed sections is not on show.
        if (found.block().isVisible()) {
            matches.push_back(found);
        }
        at = found;
    }
    // A picture's source is stored in its character format, not in the document text, so it is
    // tested here by containment with the same case rule.
    std::vector<QTextCursor> pictures;
    const Qt::CaseSensitivity sensitivity = capitals ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const PictureAt& picture : picturesOf(document)) {
        if (document.findBlock(picture.position).isVisible() &&
            picture.format.stringProperty(pictureSource).contains(query, sensitivity)) {
            QTextCursor cursor(const_cast<QTextDocument*>(&document));
            cursor.setPosition(picture.position);
            // The cursor selects only the picture's single object character.
            cursor.setPosition(picture.position + 1, QTextCursor::KeepAnchor);
            pictures.push_back(cursor);
        }
    }
    // Both lists are already in position order: the forward search gives the text matches and
    // picturesOf gives the pictures in document order. So std::merge keeps the result ordered. The
    // cap is applied again because, for example, 9,999 text matches plus 3 pictures merge to
    // 10,002, and the last two in the document are dropped.
    if (!pictures.empty()) {
        std::vector<QTextCursor> merged;
        merged.reserve(matches.size() + pictures.size());
        std::merge(matches.begin(), matches.end(), pictures.begin(), pictures.end(),
                   std::back_inserter(merged), [](const QTextCursor& a, const QTextCursor& b) {
                       return a.selectionStart() < b.selectionStart();
                   });
        merged.resize(std::min(merged.size(), static_cast<std::size_t>(maximumFindMatches)));
        matches = std::move(merged);
    }
    return matches;
}

// A picture match is recognised by its shape: one selected character, which is U+FFFC, with the
// picture object type in its format.
bool isPictureMatch(const QTextCursor& match) {
    return match.selectionEnd() - match.selectionStart() == 1 &&
           match.document()->characterAt(match.selectionStart()) == QChar::ObjectReplacementCharacter &&
           match.charFormat().objectType() == pictureObjectType;
}

// The bar starts hidden, and the field's key presses pass through eventFilter so Enter and Esc act
// on the bar instead of the field.
FindBar::FindBar(PreviewTextView& view, QWidget* parent)
    : QWidget(parent), view_(view), field_(new QLineEdit(this)), count_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    field_->setPlaceholderText(QStringLiteral("Find"));
    field_->setAccessibleName(QStringLiteral("Find in document"));
    field_->setClearButtonEnabled(true);
    field_->installEventFilter(this);
    layout->addWidget(field_, 1);
    layout->addWidget(count_);
    auto button = [this, layout](const QString& text, const QString& name, auto action) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setAccessibleName(name);
        b->setToolTip(name);
        b->setAutoRaise(true);
        QObject::connect(b, &QToolButton::clicked, this, action);
        layout->addWidget(b);
    };
    button(QStringLiteral("↑"), QStringLiteral("Previous match"), [this] { step(false); });
    button(QStringLiteral("↓"), QStringLiteral("Next match"), [this] { step(true); });
    button(QStringLiteral("✕"), QStringLiteral("Close find bar"), [this] { close(); });
    // Each edit searches without keeping the old index, so the current match is chosen again from
    // the top of the view.
    QObject::connect(field_, &QLineEdit::textChanged, this, [this] { search(false); });
    hide();
}

void FindBar::open() {
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // keepPlace only matters when the bar is already open, because close resets current_ to -1.
    search(true);
}

void FindBar::close() {
    hide();
    matches_.clear();
    current_ = -1;
    view_.setExtraSelections({});
    view_.setFramedPictures({}, -1);
    view_.setFocus(Qt::OtherFocusReason);
}

void FindBar::refresh() {
    if (isVisible()) {
        search(true);
    }
}

// With keepPlace, the old index is clamped to the new count: index 7 becomes 4 when only 5 matches
// remain. If every match lies above the top of the view, current_ stays 0, the first match.
void FindBar::search(bool keepPlace) {
    const int before = current_;
    matches_ = findMatches(*view_.document(), field_->text());
    current_ = -1;
    if (!matches_.empty()) {
        current_ = 0;
        if (keepPlace && before >= 0) {
            current_ = std::min(before, static_cast<int>(matches_.size()) - 1);
        } else {
            // The first match at or after the top of the view, so typing does not jump far back.
            const int top = view_.cursorForPosition(QPoint(0, 0)).position();
            for (std::size_t i = 0; i < matches_.size(); ++i) {
                if (matches_[i].selectionStart() >= top) {
                    current_ = static_cast<int>(i);
                    break;
                }
            }
        }
    }
    showMatches();
}

void FindBar::step(bool forward) {
    if (matches_.empty()) {
        return;
    }
    const int count = static_cast<int>(matches_.size());
    // Adding count − 1 steps back without a negative remainder: with 5 matches, stepping back from
    // index 0 gives (0 + 4) % 5 = 4.
    current_ = (current_ + (forward ? 1 : count - 1)) % count;
    showMatches();
}

void FindBar::showMatches() {
    const bool dark = view_.prefersDarkAppearance();
    // Colours follow the view's dark or light appearance, and the current match gets the stronger
    // of the two.
    const QColor all = dark ? QColor(0x6b, 0x5a, 0x12) : QColor(0xff, 0xec, 0x8c);
    const QColor current = dark ? QColor(0xc2, 0x6b, 0x12) : QColor(0xff, 0xa0, 0x3c);
    QList<QTextEdit::ExtraSelection> selections;
    for (std::size_t i = 0; i < matches_.size(); ++i) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = matches_[i];
        selection.format.setBackground(static_cast<int>(i) == current_ ? current : all);
        selections.append(selection);
    }
    view_.setExtraSelections(selections);
    // A picture found through its source is framed, its pixels stay as they are.
    std::vector<int> pictures;
    // currentPicture stays -1 when the current match is text, so no picture gets the current
    // frame.
    int currentPicture = -1;
    for (std::size_t i = 0; i < matches_.size(); ++i) {
        if (isPictureMatch(matches_[i])) {
            pictures.push_back(matches_[i].selectionStart());
            if (static_cast<int>(i) == current_) {
                currentPicture = matches_[i].selectionStart();
            }
        }
    }
    view_.setFramedPictures(std::move(pictures), currentPicture);
    if (field_->text().isEmpty()) {
        count_->clear();
    } else if (matches_.empty()) {
        count_->setText(QStringLiteral("No matches"));
    } else {
        // The label counts from one, so the first match reads "1 of m".
        count_->setText(QStringLiteral("%1 of %2").arg(current_ + 1).arg(matches_.size()));
    }
    if (current_ >= 0) {
        // The match is shown by its colour, not selected: a selection would paint over it.
        QTextCursor place = matches_[static_cast<std::size_t>(current_)];
        // Collapsing the cursor to the start of the match only places the view there.
        place.setPosition(place.selectionStart());
        view_.setTextCursor(place);
        view_.ensureCursorVisible();
    }
}

// Enter steps forward and Shift+Enter steps back; returning true keeps the key away from the line
// edit.
bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            step(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tavi::app
