#include "piecewise_text.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <orlim/byte_count.hpp>
#include <orlim/text.hpp>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

#include "stored_text_view.hpp"

namespace velto::ui {

namespace {

constexpr const char* kFeederName = "piecewiseTextFeeder";
// How far past a piece's size a line's end is looked for.
constexpr std::size_t kLineSlack = 4 * 1024;

PiecewiseText* feederOf(const QPlainTextEdit* view) {
    return view->findChild<PiecewiseText*>(kFeederName, Qt::FindDirectChildrenOnly);
}

// A stored line end: what QTextDocument takes for the end of a block
// ("\n", "\r\n", "\r", U+2029, U+FDD0, U+FDD1).
struct LineBreak {
    std::size_t at;
    std::size_t length;
};

// The first line end that starts in [from, to) of `text`; it may reach past `to`.
std::optional<LineBreak> lineBreak(std::string_view text, std::size_t from, std::size_t to) {
    const std::string_view searched = text.substr(0, to);  // never a search to the end of megabytes
    for (std::size_t at = from; at < to; ++at) {
        at = searched.find_first_of("\n\r\xE2\xEF", at);
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view here = text.substr(at, 3);
        if (here[0] == '\n') return LineBreak{at, 1};
        if (here[0] == '\r') return LineBreak{at, here.starts_with("\r\n") ? std::size_t(2) : std::size_t(1)};
        if (here == "\xE2\x80\xA9" || here == "\xEF\xB7\x90" || here == "\xEF\xB7\x91") return LineBreak{at, 3};
    }
    return std::nullopt;
}

}  // namespace

void PiecewiseText::show(StoredTextView* view, std::shared_ptr<const std::string> text) {
    delete feederOf(view);
    view->clearText(text && !text->empty() ? text : nullptr);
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
    // The view's lines: "\r\n" is one line end, a lone "\r" one too.
    for (std::optional<LineBreak> found = lineBreak(text, 0, text.size()); found && lines < limit;
         found = lineBreak(text, found->at + found->length, text.size())) {
        ++lines;
    }
    return lines;
}

PiecewiseText::PiecewiseText(StoredTextView* view, std::shared_ptr<const std::string> text)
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
    // of megabytes would stall it on every repaint. Every line end becomes
    // "\n" in the view, which keeps where each line starts in the text, so a
    // copy from it is the stored text.
    std::string piece;
    piece.reserve(size + size / kLineBytes + 1);
    std::size_t at = 0;
    while (at < size) {
        const std::size_t room = kLineBytes - m_lineBytes;
        const std::size_t limit = std::min(size, at + room);
        // A line end just past a full line still ends it.
        const std::optional<LineBreak> found = lineBreak(rest, at, std::min(rest.size(), limit + 1));
        if (found) {
            piece.append(rest.substr(at, found->at - at));
            piece += '\n';
            at = found->at + found->length;  // may pass the piece's end by a "\r\n"
            m_view->startLine(m_offset + at, false);
            m_lineBytes = 0;
        } else if (limit - at < room || limit == rest.size()) {
            piece.append(rest.substr(at, limit - at));
            m_lineBytes += limit - at;
            at = limit;
        } else {
            std::size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(rest[at + cut]) & 0xC0) == 0x80) --cut;
            if (cut == 0) cut = room;
            piece.append(rest.substr(at, cut));
            piece += '\n';
            at += cut;
            m_view->startLine(m_offset + at, true);
            m_lineBytes = 0;
        }
    }
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
    cursor.endEditBlock();
    m_offset += at;
    if (m_offset >= m_end) {
        deleteLater();
        setObjectName(QString());  // complete from now on, also before it goes
        m_timer->stop();
        return;
    }
    if (!m_timer->isActive()) m_timer->start();
}

}  // namespace velto::ui
