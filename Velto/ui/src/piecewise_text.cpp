#include "piecewise_text.hpp"

#include <algorithm>
#include <string_view>

#include <orlim/byte_count.hpp>
#include <orlim/text.hpp>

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

std::size_t PiecewiseText::shownBytes(std::string_view text) {
    if (text.size() <= kShownBytes) return text.size();
    const std::size_t newline = text.substr(0, kShownBytes).rfind('\n');
    if (newline != std::string_view::npos && newline + 1 + kLineBytes >= kShownBytes) return newline + 1;
    return orlim::utf8Prefix(text, kShownBytes).size();
}

QString PiecewiseText::shownNote(std::string_view text) {
    const std::size_t shown = shownBytes(text);
    if (shown == text.size()) return {};
    return QString::fromStdString("Showing the first " + orlim::formatByteCount(static_cast<std::int64_t>(shown)) +
                                  " of " + orlim::formatByteCount(static_cast<std::int64_t>(text.size())) + ".");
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
    : QObject(view), m_view(view), m_text(std::move(text)), m_end(shownBytes(*m_text)), m_timer(new QTimer(this)) {
    setObjectName(kFeederName);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &PiecewiseText::appendPiece);
}

void PiecewiseText::appendPiece() {
    const std::string_view rest = std::string_view(*m_text).substr(m_offset, m_end - m_offset);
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
    // A line longer than kLineBytes (compact JSON of a large object) goes on
    // on the next line of the view: the view lays out whole lines, and lines
    // of megabytes would stall it on every repaint.
    std::string piece;
    piece.reserve(size + size / kLineBytes + 1);
    for (std::size_t at = 0; at < size;) {
        const std::size_t room = kLineBytes - m_lineBytes;
        const std::string_view chunk = rest.substr(at, std::min(size - at, room));
        const std::size_t newline = chunk.find('\n');
        if (newline != std::string_view::npos) {
            piece.append(chunk.substr(0, newline + 1));
            at += newline + 1;
            m_lineBytes = 0;
        } else if (chunk.size() < room) {
            piece.append(chunk);
            at += chunk.size();
            m_lineBytes += chunk.size();
        } else {
            std::size_t cut = chunk.size();
            while (cut > 0 && at + cut < rest.size() && (static_cast<unsigned char>(rest[at + cut]) & 0xC0) == 0x80) {
                --cut;
            }
            if (cut == 0) cut = chunk.size();
            piece.append(chunk.substr(0, cut));
            piece += '\n';
            at += cut;
            m_lineBytes = 0;
        }
    }
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
    cursor.endEditBlock();
    m_offset += size;
    if (m_offset >= m_end) {
        deleteLater();
        setObjectName(QString());  // complete from now on, also before it goes
        m_timer->stop();
        return;
    }
    if (!m_timer->isActive()) m_timer->start();
}

}  // namespace velto::ui
