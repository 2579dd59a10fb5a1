// A read-only, fixed-width view of a stored text (a script, a raw JSON
// document) that PiecewiseText fills. The view breaks a long line into lines
// of its own; a mark in a margin on the left shows where a line goes on, and
// what is selected is copied (or dragged) as the stored text: without the
// view's breaks, with the stored line ends ("\r\n", "\r"…). Main thread only.
#pragma once

#include <QPlainTextEdit>

class QMimeData;
class QPaintEvent;
class QResizeEvent;
class QTextBlock;

namespace velto::ui {

class StoredTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    // What ended a block in the stored text; kept as the block's user state.
    enum class LineEnd { newline = -1, goesOn = 1, crlf, cr, paragraphSeparator, frameStart, frameEnd };
    // The mark beside a view line that goes on a stored line.
    static constexpr const char16_t* kGoesOnMark = u"\u21AA";

    explicit StoredTextView(QWidget* parent = nullptr);

    // Empties the view and hides the margin.
    void clearText();
    // What ends `block` in the stored text; a block that only the view
    // breaks (goesOn) gets the mark on the next line.
    static void setLineEnd(QTextBlock block, LineEnd end);
    static LineEnd lineEnd(const QTextBlock& block);
    // Shows the margin with its marks; called once the view holds a line that goes on.
    void showMarks();
    bool showsMarks() const { return m_marksShown; }
    // The stored text of the view's selection.
    QString selectedStoredText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Margin;
    void paintMargin(QPaintEvent* event);
    int marginWidth() const;

    Margin* m_margin;
    bool m_marksShown = false;
};

}  // namespace velto::ui
