#include "piecewise_text.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <orlim/byte_count.hpp>
#include <orlim/text.hpp>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace velto::ui {

namespace {

constexpr const char* kFeederName = "piecewiseTextFeeder";
// How far past a piece's size a line's end is looked for.
constexpr std::size_t kLineSlack = 4 * 1024;

PiecewiseText* feederOf(const QPlainTextEdit* view) {
    return view->findChild<PiecewiseText*>(kFeederName, Qt::FindDirectChildrenOnly);
}

// A stored line end: what QTextDocument would take for the end of a block.
struct LineBreak {
    std::size_t at;
    std::size_t length;
    StoredTextView::LineEnd end;
};

// The first line end that starts in [from, to) of `text`; it may reach past `to`.
std::optional<LineBreak> lineBreak(std::string_view text, std::size_t from, std::size_t to) {
    using End = StoredTextView::LineEnd;
    for (std::size_t at = from; at < to; ++at) {
        at = text.find_first_of("\n\r\xE2\xEF", at);
        if (at >= to) return std::nullopt;
        const std::string_view here = text.substr(at, 3);
        if (here[0] == '\n') return LineBreak{at, 1, End::newline};
        if (here[0] == '\r') return here.starts_with("\r\n") ? LineBreak{at, 2, End::crlf} : LineBreak{at, 1, End::cr};
        if (here == "\xE2\x80\xA9") return LineBreak{at, 3, End::paragraphSeparator};
        if (here == "\xEF\xB7\x90") return LineBreak{at, 3, End::frameStart};
        if (here == "\xEF\xB7\x91") return LineBreak{at, 3, End::frameEnd};
    }
    return std::nullopt;
}

}  // namespace

void PiecewiseText::show(StoredTextView* view, std::shared_ptr<const std::string> text) {
    delete feederOf(view);
    view->clearText();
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
    // "\n" in the view; the blocks keep what else ended them, so a copy is
    // the stored text.
    std::string piece;
    piece.reserve(size + size / kLineBytes + 1);
    std::vector<std::pair<int, StoredTextView::LineEnd>> ends;  // by line of the piece, all but "\n"
    int line = 0;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t room = kLineBytes - m_lineBytes;
        const std::size_t limit = std::min(size, at + room);
        // A line end just past a full line still ends it.
        const std::optional<LineBreak> found = lineBreak(rest, at, std::min(rest.size(), limit + 1));
        if (found) {
            piece.append(rest.substr(at, found->at - at));
            piece += '\n';
            if (found->end != StoredTextView::LineEnd::newline) ends.emplace_back(line, found->end);
            ++line;
            at = found->at + found->length;  // may pass the piece's end by a "\r\n"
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
            ends.emplace_back(line, StoredTextView::LineEnd::goesOn);
            ++line;
            at += cut;
            m_lineBytes = 0;
        }
    }
    QTextDocument* document = m_view->document();
    const int firstBlock = document->blockCount() - 1;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(QString::fromUtf8(piece.data(), static_cast<qsizetype>(piece.size())));
    cursor.endEditBlock();
    bool goesOn = false;
    for (const auto& [index, end] : ends) {
        StoredTextView::setLineEnd(document->findBlockByNumber(firstBlock + index), end);
        goesOn = goesOn || end == StoredTextView::LineEnd::goesOn;
    }
    if (goesOn) m_view->showMarks();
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
