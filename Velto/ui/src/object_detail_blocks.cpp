/*
 * Builds the widgets of an object's detail pane from the model's ObjectDetailContent values,
 * passing every server string through plain labels. Each free function in detailblocks returns a
 * new widget or group box parented to the caller's widget. ObjectDetailTextBlock shows one text
 * with a disclosure, a Copy button and a height capped at kMaximumBodyHeight. ObjectDetailOutline
 * is a two-column tree that keeps every row it has made in m_rows and builds a row's children only
 * the first time the row is expanded.
 */
#include "object_detail_blocks.hpp"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "piecewise_text.hpp"
#include "stored_text_view.hpp"
#include "symbols.hpp"

namespace velto::ui {

namespace {

// Item data roles: kIndexRole holds an item's index into m_rows, and kFilledRole marks an item
// whose children have already been added.
constexpr int kIndexRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;

QString text(const std::string& value) { return QString::fromStdString(value); }

// Every label wraps and is selectable by mouse and keyboard by default; callers pass false for
// labels that only decorate or count.
QLabel* label(const QString& value, QWidget* parent, bool selectable = true) {
    QLabel* made = plainLabel(value, parent);
    made->setWordWrap(true);
    if (selectable) made->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return made;
}

struct Badge {
    const char* symbol;
    Tint tint;
};

// Unchanged, and any value the switch does not list, gets a grey circle.
Badge badge(BackupReader::ChangeKind kind) {
    switch (kind) {
        case BackupReader::ChangeKind::new_: return {"plus", Tint::green};
        case BackupReader::ChangeKind::changed: return {"pencil", Tint::orange};
        case BackupReader::ChangeKind::removed: return {"minus.circle", Tint::red};
        case BackupReader::ChangeKind::failed: return {"exclamationmark.triangle.fill", Tint::orange};
        case BackupReader::ChangeKind::unchanged: break;
    }
    return {"circle", Tint::secondary};
}

}  // namespace

namespace detailblocks {

QWidget* header(const ObjectDetailContent::Header& header, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = label(text(header.title), row);
    title->setObjectName("detailTitle");
    setLabelKind(title, LabelKind::largeTitle);
    titles->addWidget(title);
    QLabel* subtitle = label(text(header.subtitle), row);
    subtitle->setObjectName("detailSubtitle");
    setLabelKind(subtitle, LabelKind::secondary);
    titles->addWidget(subtitle);
    layout->addLayout(titles, 1);

    const Badge kind = badge(header.change);
    auto* icon = new QLabel(row);
    icon->setObjectName("detailChangeIcon");
    icon->setPixmap(Symbols::pixmap(kind.symbol, 16, kind.tint, row->devicePixelRatioF()));
    // The icon's tooltip is the change kind's raw value, not the change text shown beside it.
    icon->setToolTip(text(std::string(BackupReader::rawValue(header.change))));
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel* change = label(text(header.changeText), row, false);
    change->setObjectName("detailChangeText");
    // The change text stays on one line, overriding the wrapping that label() turned on.
    change->setWordWrap(false);
    layout->addWidget(change, 0, Qt::AlignTop);
    return row;
}

QWidget* errorLine(const std::string& error, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(Symbols::pixmap("exclamationmark.triangle", 16, Tint::orange, row->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    QLabel* message = label(text(error), row);
    message->setObjectName("detailError");
    setTextTint(message, Tint::orange);
    layout->addWidget(message, 1);
    return row;
}

QGroupBox* changes(const ObjectDetailContent& content, QWidget* parent) {
    auto* group = new QGroupBox("What changed since the previous backup", parent);
    group->setObjectName("detailChanges");
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(6);
    // Each change is a path line followed by old → new in red and green; the old text is struck
    // out only when oldStruck is set.
    for (const ObjectDetailContent::Change& change : content.changes) {
        QLabel* path = label(text(change.path), group);
        path->setObjectName("detailChangePath");
        setLabelKind(path, LabelKind::emphasis);
        layout->addWidget(path);
        auto* values = new QHBoxLayout;
        values->setSpacing(6);
        QLabel* old = label(text(change.oldText), group);
        old->setObjectName("detailChangeOld");
        setTextTint(old, Tint::red);
        QFont struck = old->font();
        struck.setStrikeOut(change.oldStruck);
        old->setFont(struck);
        QLabel* arrow = label("\u2192", group, false);
        setLabelKind(arrow, LabelKind::secondary);
        QLabel* current = label(text(change.newText), group);
        current->setObjectName("detailChangeNew");
        setTextTint(current, Tint::green);
        values->addWidget(old);
        values->addWidget(arrow);
        values->addWidget(current);
        values->addStretch(1);
        layout->addLayout(values);
    }
    // changesMore holds the model's own line for the changes beyond those listed.
    if (content.changesMore) {
        QLabel* more = label(text(*content.changesMore), group, false);
        more->setObjectName("detailChangesMore");
        setLabelKind(more, LabelKind::secondary);
        layout->addWidget(more);
    }
    return group;
}

QGroupBox* facts(const std::vector<ObjectDescription::Fact>& facts, QWidget* parent) {
    auto* group = new QGroupBox(parent);
    group->setObjectName("detailFacts");
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Each fact takes one grid row: its name right-aligned in column 0 and its value in column 1,
    // the only column that stretches.
    for (const ObjectDescription::Fact& fact : facts) {
        QLabel* name = label(text(fact.label), group, false);
        name->setWordWrap(false);
        setLabelKind(name, LabelKind::secondary);
        name->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Aligned as text, not in the layout: a wrapping label needs the whole column to wrap in.
        QLabel* value = label(text(fact.value), group);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(name, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    return group;
}

QGroupBox* list(const ObjectDetailContent::List& list, QWidget* parent) {
    auto* group = new QGroupBox(text(list.title), parent);
    group->setObjectName("detailList");
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(3);
    // One label for the whole list: at most 500 lines, never a widget per row.
    QStringList lines;
    lines.reserve(static_cast<int>(list.entries.size()));
    for (const std::string& entry : list.entries) lines << text(entry);
    // The entries are joined by newlines, so an empty list gives one empty label.
    QLabel* entries = label(lines.join('\n'), group);
    entries->setObjectName("detailListEntries");
    layout->addWidget(entries);
    if (list.more) {
        QLabel* more = label(text(*list.more), group, false);
        more->setObjectName("detailListMore");
        setLabelKind(more, LabelKind::secondary);
        layout->addWidget(more);
    }
    return group;
}

}  // namespace detailblocks

ObjectDetailTextBlock::ObjectDetailTextBlock(ObjectDetailContent::Text block, QWidget* parent)
    : QGroupBox(parent), m_text(std::move(block)) {
    setObjectName("detailText");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    // The disclosure starts checked with a down arrow; toggling it hides the body and the note
    // together.
    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName("detailTextDisclosure");
    m_disclosure->setCheckable(true);
    m_disclosure->setChecked(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::DownArrow);
    m_disclosure->setText(text(m_text.title));
    setLabelKind(m_disclosure, LabelKind::headline);
    top->addWidget(m_disclosure);
    top->addStretch(1);
    m_copy = new QToolButton(this);
    m_copy->setObjectName("detailTextCopy");
    m_copy->setAutoRaise(true);
    m_copy->setText("Copy");
    setPlainToolTip(m_copy, m_text.copyTitle);
    m_copy->setAccessibleName("Copy");
    top->addWidget(m_copy);
    layout->addLayout(top);

    m_body = new StoredTextView(this);
    m_body->setObjectName("detailTextBody");
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Code blocks take the fixed font before the line spacing is measured, so the height follows
    // the font that is actually shown.
    if (m_text.isCode) setLabelKind(m_body, LabelKind::code);
    const int lineSpacing = QFontMetrics(m_body->font()).lineSpacing();
    // Counts lines only up to one past what fits in kMaximumBodyHeight, since more lines cannot
    // change the height: with a 15 px line spacing it stops at 25.
    const int lines = PiecewiseText::lineCount(*m_text.text, kMaximumBodyHeight / lineSpacing + 1);
    PiecewiseText::show(m_body, m_text.text);
    // Lines times spacing, plus both frame edges, 12 px of margin and room for a horizontal scroll
    // bar, then capped. For example, 10 lines at 15 px with a 1 px frame and a 16 px bar give 150
    // + 2 + 12 + 16 = 180.
    const int height = lines * lineSpacing + 2 * m_body->frameWidth() + 12 +
                       m_body->horizontalScrollBar()->sizeHint().height();
    m_body->setFixedHeight(std::min(height, kMaximumBodyHeight));
    layout->addWidget(m_body);
    // The note is empty unless the text is shown in part; then a sentence pointing to Copy and
    // Export is appended. The label stays hidden while it is empty.
    const QString note = PiecewiseText::shownNote(*m_text.text);
    m_shown = label(note.isEmpty() ? note : note + " Copy and Export give the whole text.", this, false);
    m_shown->setObjectName("detailTextShown");
    setLabelKind(m_shown, LabelKind::secondary);
    m_shown->setVisible(!note.isEmpty());
    layout->addWidget(m_shown);

    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_body->setVisible(open);
        // On reopening, the note reappears only if it has text.
        m_shown->setVisible(open && !m_shown->text().isEmpty());
    });
    connect(m_copy, &QToolButton::clicked, this, [this] {
        // Copy takes the whole stored text rather than what the view shows, so a partly shown text
        // is copied in full.
        QApplication::clipboard()->setText(text(*m_text.text));
    });
}

ObjectDetailOutline::ObjectDetailOutline(std::vector<ObjectDetailContent::OutlineRow> rows, QWidget* parent)
    : QTreeWidget(parent) {
    setObjectName("detailOutline");
    setColumnCount(2);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Labels set the width of column 0, and values take the rest.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(true);
    setMinimumHeight(220);
    addRows(nullptr, std::move(rows));
    connect(this, &QTreeWidget::itemExpanded, this, &ObjectDetailOutline::open);
}

// Moves each row into m_rows and stores its index on the item so open() can find the row later;
// each level's items are added in one call.
void ObjectDetailOutline::addRows(QTreeWidgetItem* parent, std::vector<ObjectDetailContent::OutlineRow> rows) {
    QList<QTreeWidgetItem*> items;
    for (ObjectDetailContent::OutlineRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, text(row.label));
        if (row.value) item->setText(1, text(*row.value));
        // Openable rows get a grey value and an emphasised label with an expand indicator even
        // before they have children; plain rows get a grey label instead.
        item->setForeground(row.openable ? 1 : 0, labelColor(LabelKind::secondary, palette()));
        if (row.openable) {
            item->setFont(0, labelFont(LabelKind::emphasis, font()));
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        // The index is m_rows' size before the push, so the fourth row made gets 3.
        item->setData(0, kIndexRole, static_cast<qulonglong>(m_rows.size()));
        m_rows.push_back(std::move(row));
        items << item;
    }
    if (parent) {
        parent->addChildren(items);
    } else {
        addTopLevelItems(items);
    }
}

void ObjectDetailOutline::open(QTreeWidgetItem* item) {
    // kFilledRole is set before the children are built, so expanding again after a collapse adds
    // nothing.
    if (item->data(0, kFilledRole).toBool()) return;
    item->setData(0, kFilledRole, true);
    const auto index = item->data(0, kIndexRole).toULongLong();
    // The children are taken from the stored row, then appended to the end of m_rows with the next
    // indices.
    addRows(item, ObjectDetailContent::children(m_rows.at(index)));
}

}  // namespace velto::ui
