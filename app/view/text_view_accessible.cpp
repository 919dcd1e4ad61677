/*
 * Exposes a PreviewTextView to assistive technology through a factory that
 * installTextViewAccessibility registers once per process. TextViewAccessible reports the
 * document's text with paragraph and line separators turned into newlines, and drives the view's
 * selection and cursor through offsets clamped to the text. Pictures are its children:
 * PictureAccessible objects registered with QAccessible, rebuilt lazily whenever the view's
 * content generation changes, and unregistered by id when replaced or when the view's interface is
 * destroyed. Each child holds only a guarded view pointer and a document position, so it reports
 * itself invalid rather than dangling once the view or its content goes away.
 */
#include "text_view_accessible.h"

#include <mutex>
#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include "picture_object.h"
#include "preview_text_view.h"

namespace tavi::app {
namespace {

// The rectangle of the document's characters `from` up to `to` on one line, in screen coordinates.
QRect screenRect(const PreviewTextView& view, int from, int to) {
    // Uses the left edges of the cursor rectangles at both ends, with a width of at least 1 pixel,
    // so an empty span still gives a rectangle that can be hit.
    QTextCursor cursor(view.document());
    cursor.setPosition(from);
    const QRect start = view.cursorRect(cursor);
    cursor.setPosition(to);
    const QRect end = view.cursorRect(cursor);
    QRect rect(start.left(), start.top(), std::max(1, end.left() - start.left()), start.height());
    // When `to` falls on another line the two left edges are unrelated, so the rectangle shrinks
    // to a 1-pixel caret at `from`.
    if (end.top() != start.top()) {
        rect.setWidth(1);
    }
    // cursorRect is in viewport coordinates, so the corner is mapped through the viewport rather
    // than the widget.
    return QRect(view.viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

bool isPicture(const QTextDocument& document, int position) {
    // characterCount includes the document's closing paragraph separator, so only real characters
    // pass: with a count of 5, positions 0 to 3 do.
    if (position < 0 || position + 1 >= document.characterCount()) {
        return false;
    }
    // QTextCursor takes a non-const document; this cursor only reads a format.
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);  // the format of the character before the cursor
    // Both checks are needed: the replacement character alone could belong to another object type.
    return document.characterAt(position) == QChar::ObjectReplacementCharacter &&
           cursor.charFormat().objectType() == pictureObjectType;
}

// One picture as a read-only Graphic with no children and no backing QObject; the view's interface
// registers it and deletes it by id.
class PictureAccessible : public QAccessibleInterface {
  public:
    PictureAccessible(PreviewTextView* view, int position) : view_(view), position_(position) {}

    // Rechecked on every call because the document can change under a fixed position; a stale
    // position then reads as invalid.
    bool isValid() const override { return view_ != nullptr && isPicture(*view_->document(), position_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ != nullptr && view_->window() != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Only the name is given, read from the picture's character format, the one seen by a cursor
    // just after it.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) {
            return {};
        }
        QTextCursor cursor(view_->document());
        cursor.setPosition(position_ + 1);
        return cursor.charFormat().stringProperty(pictureName);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        // pictureRect is in viewport coordinates, mapped to the screen the same way as screenRect.
        const QRect shown = view_->pictureRect(position_);
        return QRect(view_->viewport()->mapToGlobal(shown.topLeft()), shown.size());
    }
    QAccessible::Role role() const override { return QAccessible::Graphic; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        // A picture whose block is hidden, or that is no longer there, reports invisible.
        state.invisible = !isValid() || !view_->document()->findBlock(position_).isVisible();
        return state;
    }

  private:
    // Becomes null when the view is destroyed, which isValid and window() test before use.
    QPointer<PreviewTextView> view_;
    int position_;
};

// The view's interface, both a widget interface and a text interface; interface_cast hands out the
// text side.
class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit TextViewAccessible(PreviewTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // QAccessible keeps registered interfaces until they are deleted by id, so the pictures this
    // object created are released here.
    ~TextViewAccessible() override { forgetPictures(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override {
        // The value is the whole text, built by the text interface below.
        if (t == QAccessible::Value) {
            return text(0, characterCount());
        }
        return QAccessibleWidget::text(t);
    }

    // The pictures are the children, in document order.
    int childCount() const override { return static_cast<int>(pictures().size()); }
    // An index outside the picture list gives null.
    QAccessibleInterface* child(int index) const override {
        const auto& ids = pictures();
        return index >= 0 && index < static_cast<int>(ids.size())
                   ? QAccessible::accessibleInterface(ids[static_cast<std::size_t>(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto& ids = pictures();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (QAccessible::accessibleInterface(ids[i]) == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Point in screen coordinates; the first picture whose screen rectangle contains it wins, and
    // text outside pictures gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (const QAccessible::Id id : pictures()) {
            QAccessibleInterface* picture = QAccessible::accessibleInterface(id);
            if (picture != nullptr && picture->rect().contains(x, y)) {
                return picture;
            }
        }
        return nullptr;
    }

    // Text: the document's characters, each picture one object replacement character.
    QString text(int startOffset, int endOffset) const override {
        // Offsets are document positions clamped to the text, so reversed offsets still give the
        // characters between them.
        QTextCursor cursor(view()->document());
        cursor.setPosition(clamp(startOffset));
        cursor.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        QString text = cursor.selectedText();
        // selectedText marks paragraph breaks with U+2029, which is turned into a newline here.
        text.replace(QChar::ParagraphSeparator, QChar(u'\n'));
        text.replace(QChar::LineSeparator, QChar(u'\n'));
        return text;
    }
    // Leaves out the closing paragraph separator; an empty document, whose count is 1, gives 0.
    int characterCount() const override { return std::max(0, view()->document()->characterCount() - 1); }
    // Only selection 0 exists; any other index, or no selection, gives 0 to 0.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        const QTextCursor cursor = view()->textCursor();
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    // Replaces the current selection, since the view holds just one.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            QTextCursor cursor = view()->textCursor();
            cursor.clearSelection();
            view()->setTextCursor(cursor);
        }
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) {
            return;
        }
        QTextCursor cursor(view()->document());
        cursor.setPosition(clamp(startOffset));
        cursor.setPosition(clamp(endOffset), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return view()->textCursor().position(); }
    void setCursorPosition(int position) override {
        QTextCursor cursor(view()->document());
        cursor.setPosition(clamp(position));
        view()->setTextCursor(cursor);
    }
    // At the last offset both ends clamp to the same position, and screenRect then gives a
    // 1-pixel-wide rectangle.
    QRect characterRect(int offset) const override {
        return screenRect(*view(), clamp(offset), clamp(offset + 1));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return view()->cursorForPosition(view()->viewport()->mapFromGlobal(point)).position();
    }
    // Scrolls by selecting the span and bringing the cursor into view, so the view's selection
    // moves as well.
    void scrollToSubstring(int startIndex, int endIndex) override {
        setSelection(0, startIndex, endIndex);
        view()->ensureCursorVisible();
    }
    // No attributes are reported; the range is the single character at the offset.
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = clamp(offset);
        *endOffset = clamp(offset + 1);
        return {};
    }

  private:
    // The factory builds this interface only for PreviewTextView objects, so the cast holds.
    PreviewTextView* view() const { return static_cast<PreviewTextView*>(widget()); }
    int clamp(int offset) const { return std::clamp(offset, 0, characterCount()); }

    // The registered picture children, made again whenever the view shows new content.
    const std::vector<QAccessible::Id>& pictures() const {
        // The picture list is a cache rebuilt inside a const getter.
        auto* self = const_cast<TextViewAccessible*>(this);
        if (generation_ != view()->contentGeneration()) {
            self->forgetPictures();
            self->generation_ = view()->contentGeneration();
            // picturesOf gives pictures in document order, which the child indices follow.
            for (const PictureAt& picture : picturesOf(*view()->document())) {
                // QAccessible owns each registered interface from here until forgetPictures
                // deletes it by id.
                self->pictures_.push_back(QAccessible::registerAccessibleInterface(
                    new PictureAccessible(view(), picture.position)));
            }
        }
        return pictures_;
    }
    void forgetPictures() {
        for (const QAccessible::Id id : pictures_) {
            QAccessible::deleteAccessibleInterface(id);
        }
        pictures_.clear();
    }

    std::vector<QAccessible::Id> pictures_;
    int generation_ = -1;
};

// Returns null for any other object, so Qt builds its usual interface for it.
QAccessibleInterface* textViewFactory(const QString& /*className*/, QObject* object) {
    if (auto* view = dynamic_cast<PreviewTextView*>(object)) {
        return new TextViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

void installTextViewAccessibility() {
    // call_once makes later calls, from any thread, do nothing.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(textViewFactory); });
}

}  // namespace tavi::app
