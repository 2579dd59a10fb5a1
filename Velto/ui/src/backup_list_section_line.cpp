/*
 * Lays out one section of a backup's details as a single row. The row has a fixed-width symbol
 * tinted by the section's tone, the title, and a right-aligned detail that wraps. The section's
 * help text is the tooltip of the whole line.
 */
#include "backup_list_section_line.hpp"

#include <QHBoxLayout>

#include "instance_page_note.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"

namespace velto::ui {

BackupListSectionLine::BackupListSectionLine(const SectionLine& line, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromStdString("section-" + line.id));
    setPlainToolTip(this, line.helpText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QLabel(this);
    // A fixed 16-pixel slot around the 13-pixel symbol makes the titles of all lines start at the
    // same x.
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    icon->setPixmap(Symbols::pixmap(QString::fromStdString(line.symbol), 13, tintOf(line.tone), devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    m_title = plainLabel(QString::fromStdString(line.title), {LabelKind::caption}, this);
    m_title->setObjectName("sectionTitle");
    row->addWidget(m_title, 0, Qt::AlignTop);
    row->addStretch(1);
    m_detail = plainLabel(QString::fromStdString(line.detail), {LabelKind::caption, LabelKind::secondary}, this);
    m_detail->setObjectName("sectionDetail");
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_detail->setWordWrap(true);
    // Stretch 1 gives the detail the remaining width to wrap in. Top alignment keeps the symbol
    // and title level with the detail's first line when it wraps.
    row->addWidget(m_detail, 1, Qt::AlignTop);
}

}  // namespace velto::ui
