/*
 * Paints each entry-list row from the ExplorerEntryRow that the rows model gives for the index's
 * row, rather than from the index's display data. sizeHint and paint lay out the same stack inside
 * a 6 px margin: the name line, then an optional detail caption, then one code caption per
 * excerpt, with 1 px after each line. The two must stay in step, or rows get clipped or leave
 * gaps. The change badge sits to the left of the name, and the text starts after it.
 */
#include "explorer_row_delegate.hpp"

#include <QApplication>
#include <QPainter>

#include "explorer_rows_model.hpp"
#include "kit/label_kind.hpp"
#include "symbols.hpp"

namespace velto::ui {

namespace {

constexpr int kMargin = 6;
constexpr int kBadge = 16;
constexpr int kSpacing = 8;

Tint tintOf(ExplorerChangeBadge::Colour colour) {
    switch (colour) {
        case ExplorerChangeBadge::Colour::green: return Tint::green;
        case ExplorerChangeBadge::Colour::orange: return Tint::orange;
        case ExplorerChangeBadge::Colour::red: return Tint::red;
        // Yellow badges are drawn with the orange tint.
        case ExplorerChangeBadge::Colour::yellow: return Tint::orange;
        case ExplorerChangeBadge::Colour::faintSecondary: break;
    }
    return Tint::secondary;
}

QFont captionFont(const QFont& base, bool monospaced) {
    return labelFont(monospaced ? LabelKind::codeCaption : LabelKind::caption, base);
}

}  // namespace

ExplorerRowDelegate::ExplorerRowDelegate(const ExplorerRowsModel& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows) {}

QSize ExplorerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ExplorerEntryRow row = m_rows.entryRow(index.row());
    const QFontMetrics name(option.font);
    const QFontMetrics caption(captionFont(option.font, false));
    const QFontMetrics code(captionFont(option.font, true));
    int height = name.height();
    if (row.detail) height += 1 + caption.height();
    // Example: a name height of 16, a caption of 14, a code line of 13, a detail line and two
    // excerpts give 16 + 15 + 28 = 59, plus 12 for the margins, so the row is 71 px high.
    height += static_cast<int>(row.excerpts.size()) * (1 + code.height());
    return {200, height + 2 * kMargin};
}

void ExplorerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are cleared so the style draws only the row's background, selection and focus;
    // everything else is painted by hand below.
    background.text.clear();
    background.icon = QIcon();
    QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const ExplorerEntryRow row = m_rows.entryRow(index.row());
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // A selected row uses the highlighted text colour for its secondary lines too, so they stay
    // readable on the selection colour.
    const QColor secondary = selected ? text : labelColor(LabelKind::secondary, palette);

    // Saving here means the font, pen and opacity changes below do not leak into other rows.
    painter->save();
    QRect area = option.rect.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    const QFontMetrics nameMetrics(option.font);
    const QPixmap badge = Symbols::pixmap(QString::fromStdString(row.badge.symbol), kBadge,
                                          tintOf(row.badge.colour), painter->device()->devicePixelRatioF());
    // The badge is centred on the name line: for a name height of 20, it starts (20 − 16) / 2 = 2
    // px below the top of the area.
    const int badgeTop = area.top() + (nameMetrics.height() - kBadge) / 2;
    if (row.badge.colour == ExplorerChangeBadge::Colour::faintSecondary) painter->setOpacity(0.4);
    painter->drawPixmap(area.left(), badgeTop, badge);
    // Opacity is reset at once, so only a faint badge is drawn faded and the text never is.
    painter->setOpacity(1.0);
    area.setLeft(area.left() + kBadge + kSpacing);

    QFont nameFont = option.font;
    nameFont.setStrikeOut(row.struckThrough);
    painter->setFont(nameFont);
    painter->setPen(text);
    const int lineHeight = nameMetrics.height();
    painter->drawText(QRect(area.left(), area.top(), area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(QString::fromStdString(row.name), Qt::ElideRight, area.width()));
    int top = area.top() + lineHeight + 1;

    if (row.detail) {
        const QFont font = captionFont(option.font, false);
        const QFontMetrics metrics(font);
        painter->setFont(font);
        const bool error = row.detail->style == ExplorerEntryRow::Line::Style::errorCaption;
        // The error colour is used only when the row is not selected; a selected row uses the
        // secondary pen.
        painter->setPen(error && !selected ? labelColor(LabelKind::error, palette) : secondary);
        painter->drawText(QRect(area.left(), top, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(QString::fromStdString(row.detail->text), Qt::ElideRight, area.width()));
        top += metrics.height() + 1;
    }
    const QFont code = captionFont(option.font, true);
    const QFontMetrics codeMetrics(code);
    painter->setFont(code);
    painter->setPen(secondary);
    for (const std::string& excerpt : row.excerpts) {
        painter->drawText(QRect(area.left(), top, area.width(), codeMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          codeMetrics.elidedText(QString::fromStdString(excerpt), Qt::ElideRight, area.width()));
        top += codeMetrics.height() + 1;
    }
    painter->restore();
}

}  // namespace velto::ui
