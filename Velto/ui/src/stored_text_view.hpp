// A read-only, fixed-width view of a stored text (a script, a raw JSON
// document) that PiecewiseText fills. The view breaks a long line into lines
// of its own; a mark in a margin on the left shows where a line goes on, and
// what is selected is copied (or dragged) as the stored text, cut from the
// text itself: without the view's breaks, with the stored line ends ("\r\n",
// "\r"…). Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <QPlainTextEdit>

class QMimeData;
class QPaintEvent;
class QResizeEvent;

namespace velto::ui {

class StoredTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    // The mark beside a view line that goes on a stored line.
    static constexpr const char16_t* kGoesOnMark = u"\u21AA";

    explicit StoredTextView(QWidget* parent = nullptr);

    // Empties the view and hides the margin; `text` (held, never copied) is
    // what its lines will come from.
    void clearText(std::shared_ptr<const std::string> text = nullptr);
    // The view's next line starts at byte `offset` of the text; `goesOn`:
    // the view broke the line before it, which goes on there.
    void startLine(std::size_t offset, bool goesOn);
    // Whether the view's line `block` (its block number) goes on on the next.
    bool goesOn(int block) const;
    bool showsMarks() const { return m_marksShown; }
    // The stored text of the view's selection.
    QString selectedStoredText() const;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Margin;
    // Where `position` of the document is in the stored text.
    std::size_t storedOffset(int position) const;
    void showMarks();
    void paintMargin(QPaintEvent* event);
    int marginWidth() const;

    Margin* m_margin;
    bool m_marksShown = false;
    std::shared_ptr<const std::string> m_text;
    std::vector<std::size_t> m_lineStarts;  // by block number
    std::vector<int> m_goesOn;              // block numbers, ascending
};

}  // namespace velto::ui
