// The find bar: matches of the query are highlighted in the view as one types, Enter and Shift+Enter
// step through them, "n of m" tells where one is, Esc closes the bar.
#pragma once

#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QTextCursor>
#include <QWidget>

class QTextDocument;

namespace tavi::app {

class PreviewTextView;

// Where `query` occurs in the visible blocks of `document`, in order; case-insensitive unless the
// query has a capital letter. A picture whose source (a formula's TeX, a diagram's Mermaid text, an
// image's alt text) holds the query is a match of its one character. At most maximumFindMatches are
// given.
std::vector<QTextCursor> findMatches(const QTextDocument& document, const QString& query);
inline constexpr int maximumFindMatches = 10000;
// Whether a match is a picture found through its source.
bool isPictureMatch(const QTextCursor& match);

class FindBar : public QWidget {
  public:
    explicit FindBar(PreviewTextView& view, QWidget* parent = nullptr);

    // Shows the bar with the query field focused and its text selected.
    void open();
    // Hides the bar and its highlights; the view gets the focus back.
    void close();
    // Steps to the next (or previous) match, wrapping around.
    void step(bool forward);
    // Finds the query again, as after the document changed.
    void refresh();

    QLineEdit& field() { return *field_; }
    QString countText() const { return count_->text(); }
    int matchCount() const { return static_cast<int>(matches_.size()); }
    int currentMatch() const { return current_; }  // -1 without a match

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void search(bool keepPlace);
    void showMatches();

    PreviewTextView& view_;
    QLineEdit* field_;
    QLabel* count_;
    std::vector<QTextCursor> matches_;
    int current_ = -1;
};

}  // namespace tavi::app
