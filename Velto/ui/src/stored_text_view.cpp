#include "stored_text_view.hpp"

#include <algorithm>

#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QTextBlock>

namespace velto::ui {

namespace {

QString storedForm(StoredTextView::LineEnd end) {
    switch (end) {
        case StoredTextView::LineEnd::newline: return QStringLiteral("\n");
        case StoredTextView::LineEnd::goesOn: return {};
        case StoredTextView::LineEnd::crlf: return QStringLiteral("\r\n");
        case StoredTextView::LineEnd::cr: return QStringLiteral("\r");
        case StoredTextView::LineEnd::paragraphSeparator: return QString(QChar(0x2029));
        case StoredTextView::LineEnd::frameStart: return QString(QChar(0xFDD0));
        case StoredTextView::LineEnd::frameEnd: return QString(QChar(0xFDD1));
    }
    return QStringLiteral("\n");
}

}  // namespace

class StoredTextView::Margin final : public QWidget {
public:
    explicit Margin(StoredTextView* view) : QWidget(view), m_view(view) { setObjectName("storedTextMargin"); }

protected:
    void paintEvent(QPaintEvent* event) override { m_view->paintMargin(event); }

private:
    StoredTextView* m_view;
};

StoredTextView::StoredTextView(QWidget* parent) : QPlainTextEdit(parent), m_margin(new Margin(this)) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    document()->setUndoRedoEnabled(false);
    m_margin->hide();
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        if (!m_marksShown) return;
        if (dy != 0) {
            m_margin->scroll(0, dy);
        } else {
            m_margin->update(0, rect.y(), m_margin->width(), rect.height());
        }
    });
}

void StoredTextView::clearText() {
    document()->setUndoRedoEnabled(false);
    clear();
    if (!m_marksShown) return;
    m_marksShown = false;
    m_margin->hide();
    setViewportMargins(0, 0, 0, 0);
}

void StoredTextView::setLineEnd(QTextBlock block, LineEnd end) { block.setUserState(static_cast<int>(end)); }

StoredTextView::LineEnd StoredTextView::lineEnd(const QTextBlock& block) {
    const int state = block.userState();
    if (state >= static_cast<int>(LineEnd::goesOn) && state <= static_cast<int>(LineEnd::frameEnd)) {
        return static_cast<LineEnd>(state);
    }
    return LineEnd::newline;
}

void StoredTextView::showMarks() {
    if (m_marksShown) return;
    m_marksShown = true;
    setViewportMargins(marginWidth(), 0, 0, 0);
    const QRect inside = contentsRect();
    m_margin->setGeometry(inside.left(), inside.top(), marginWidth(), inside.height());
    m_margin->show();
}

QString StoredTextView::selectedStoredText() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return {};
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString stored;
    stored.reserve(end - start);
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int textEnd = block.position() + block.length() - 1;  // where the view's break is
        const int from = std::max(start, block.position());
        const int to = std::min(end, textEnd);
        if (to > from) stored += block.text().mid(from - block.position(), to - from);
        if (end > textEnd) stored += storedForm(lineEnd(block));
    }
    return stored;
}

QMimeData* StoredTextView::createMimeDataFromSelection() const {
    auto* data = new QMimeData;
    data->setText(selectedStoredText());
    return data;
}

void StoredTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect inside = contentsRect();
    m_margin->setGeometry(inside.left(), inside.top(), marginWidth(), inside.height());
}

int StoredTextView::marginWidth() const {
    return fontMetrics().horizontalAdvance(QString::fromUtf16(kGoesOnMark)) + 6;
}

void StoredTextView::paintMargin(QPaintEvent* event) {
    QPainter painter(m_margin);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(font());
    const QString mark = QString::fromUtf16(kGoesOnMark);
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        if (block.isVisible() && top + height >= event->rect().top() &&
            lineEnd(block.previous()) == LineEnd::goesOn) {
            painter.drawText(QRectF(0, top, m_margin->width(), fontMetrics().height()), Qt::AlignCenter, mark);
        }
        top += height;
        block = block.next();
    }
}

}  // namespace velto::ui
