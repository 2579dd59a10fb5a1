// Hands a text of any size to a read-only QPlainTextEdit a piece at a time,
// one piece per turn of the event loop, so no main-thread task grows with
// the text (a 19 MB object, a 20 MB script); the view lays out only what it
// shows. A line longer than kLineBytes goes on on the view's next line,
// marked there, and a copy from the view is still the stored text. The
// view holds no more than kShownBytes of it: the document keeps its text in
// one buffer, and each time that buffer grows past some megabytes it is
// copied whole in one task (hundreds of milliseconds past about 9 MB).
// Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>

class QPlainTextEdit;
class QTimer;

namespace velto::ui {

class StoredTextView;

class PiecewiseText final : public QObject {
    Q_OBJECT
public:
    // Bytes of one piece; a piece ends at a line's end when one is near.
    static constexpr std::size_t kPieceBytes = 16 * 1024;
    // Bytes of one line of the view: a longer line goes on on the next.
    static constexpr std::size_t kLineBytes = 2048;
    // Bytes of a text a view shows at most.
    static constexpr std::size_t kShownBytes = 4'000'000;

    // Replaces what `view` shows by `text` (null or empty: nothing). The
    // first piece is shown at once, the rest on later turns.
    static void show(StoredTextView* view, std::shared_ptr<const std::string> text);
    // Whether `view` shows all of the text last handed to it.
    static bool isComplete(const QPlainTextEdit* view);
    // How much of `text` a view shows: all of it up to kShownBytes, else its
    // lines that fit (cut at a UTF-8 boundary when no line ends near the bound).
    static std::size_t shownBytes(std::string_view text);
    // "Showing the first 4 MB of 20 MB." when a view shows only part of
    // `text`; empty when it shows all of it.
    static QString shownNote(std::string_view text);
    // The lines of `text` as a view shows them (any line end the view takes:
    // "\n", "\r\n", "\r"…), counting no further than `limit`.
    static int lineCount(const std::string& text, int limit);

private:
    PiecewiseText(StoredTextView* view, std::shared_ptr<const std::string> text);
    void appendPiece();

    StoredTextView* m_view;
    std::shared_ptr<const std::string> m_text;
    std::size_t m_offset = 0;
    std::size_t m_end;  // of what the view shows
    std::size_t m_lineBytes = 0;  // of the view's last line so far
    QTimer* m_timer;
};

}  // namespace velto::ui
