#include "piecewise_text.hpp"

#include <string_view>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

namespace velto::ui {

namespace {

constexpr const char* kFeederName = "piecewiseTextFeeder";
// How far past a piece's size a line's end is looked for.
constexpr std::size_t kLineSlack = 4 * 1024;

PiecewiseText* feederOf(const QPlainTextEdit* view) {
    return view->findChild<PiecewiseText*>(kFeederName, Qt::FindDirectChildrenOnly);
}

}  // namespace

void PiecewiseText::show(QPlainTextEdit* view, std::shared_ptr<const std::string> text) {
    delete feederOf(view);
    view->document()->setUndoRedoEnabled(false);
    view->clear();
    if (!text || text->empty()) return;
    auto* feeder = new PiecewiseText(view, std::move(text));
    feeder->appendPiece();
}

bool PiecewiseText::isComplete(const QPlainTextEdit* view) { return feederOf(view) == nullptr; }

int PiecewiseText::lineCount(const std::string& text, int limit) {
    int lines = 1;
    for (std::size_t at = text.find('\n'); at != std::string::npos && lines < limit; at = text.find('\n', at + 1)) {
        ++lines;
    }
    return lines;
}

PiecewiseText::PiecewiseText(QPlainTextEdit* view, std::shared_ptr<const std::string> text)
    : QObject(view), m_view(view), m_text(std::move(text)), m_timer(new QTimer(this)) {
    setObjectName(kFeederName);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &PiecewiseText::appendPiece);
}

void PiecewiseText::appendPiece() {
    const std::string_view rest = std::string_view(*m_text).substr(m_offset);
    std::size_t size = rest.size();
    if (size > kPieceBytes) {
        const std::size_t newline = rest.substr(kPieceBytes, kLineSlack).find('\n');
        if (newline != std::string_view::npos) {
            size = kPieceBytes + newline + 1;
        } else {
            size = kPieceBytes;
            // Never a piece that ends inside a UTF-8 sequence.
            while (size > 0 && (static_cast<unsigned char>(rest[size]) & 0xC0) == 0x80) --size;
        }
    }
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromUtf8(rest.data(), static_cast<qsizetype>(size)));
    m_offset += size;
    if (m_offset >= m_text->size()) {
        deleteLater();
        setObjectName(QString());  // complete from now on, also before it goes
        m_timer->stop();
        return;
    }
    if (!m_timer->isActive()) m_timer->start();
}

}  // namespace velto::ui
