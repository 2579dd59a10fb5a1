// Hands a text of any size to a read-only QPlainTextEdit a piece at a time,
// one piece per turn of the event loop, so no main-thread task grows with
// the text (a 19 MB object, a 20 MB script); the view lays out only what it
// shows. A line longer than kLineBytes goes on on the view's next line.
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <QObject>

class QPlainTextEdit;
class QTimer;

namespace velto::ui {

class PiecewiseText final : public QObject {
    Q_OBJECT
public:
    // Bytes of one piece; a piece ends at a line's end when one is near.
    static constexpr std::size_t kPieceBytes = 16 * 1024;
    // Bytes of one line of the view: a longer line goes on on the next.
    static constexpr std::size_t kLineBytes = 2048;

    // Replaces what `view` shows by `text` (null or empty: nothing). The
    // first piece is shown at once, the rest on later turns.
    static void show(QPlainTextEdit* view, std::shared_ptr<const std::string> text);
    // Whether `view` shows all of the text last handed to it.
    static bool isComplete(const QPlainTextEdit* view);
    // The lines of `text`, counting no further than `limit`.
    static int lineCount(const std::string& text, int limit);

private:
    PiecewiseText(QPlainTextEdit* view, std::shared_ptr<const std::string> text);
    void appendPiece();

    QPlainTextEdit* m_view;
    std::shared_ptr<const std::string> m_text;
    std::size_t m_offset = 0;
    std::size_t m_lineBytes = 0;  // of the view's last line so far
    QTimer* m_timer;
};

}  // namespace velto::ui
