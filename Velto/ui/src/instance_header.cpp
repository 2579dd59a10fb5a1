/*
 * Lays out the top of an instance page in two columns. The left holds the name, a selectable
 * address and a row of marks; the right holds the backup times, the summary and the Edit… button.
 * The constructor builds every widget once. setContent then only sets texts, tooltips and
 * visibility from an InstancePageHeader, so it can be called on every refresh.
 */
#include "instance_header.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {

InstanceHeader::InstanceHeader(std::function<void()> onEdit, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    m_name = plainLabel(QString(), {LabelKind::title}, this);
    m_name->setObjectName("instanceTitle");
    m_name->setWordWrap(true);
    left->addWidget(m_name);
    m_address = plainLabel(QString(), {LabelKind::secondary}, this);
    m_address->setObjectName("headerAddress");
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address->setWordWrap(true);
    left->addWidget(m_address);
    auto* marks = new QHBoxLayout;
    marks->setSpacing(12);
    // mark hands back its text label through this reference. The managed and missing-secret marks
    // get fixed text at once and their labels are not kept, so the one variable is reused for
    // both.
    QLabel* unused = nullptr;
    // Only the client ID label is kept, in m_clientID, because setContent changes its text.
    m_clientIDMark = mark("key", Tint::secondary, m_clientID);
    m_clientID->setObjectName("headerClientID");
    // A 60-pixel minimum keeps part of the ID visible when the row is narrow; setContent puts the
    // full value in its tooltip.
    m_clientID->setMinimumWidth(60);
    m_managed = mark("lock.fill", Tint::secondary, unused);
    m_managed->setObjectName("managedMark");
    unused->setText(InstancePageHeader::kManaged);
    m_missingSecret = mark("exclamationmark.triangle", Tint::orange, unused);
    m_missingSecret->setObjectName("missingSecretMark");
    unused->setText(InstancePageHeader::kMissingSecret);
    // Only the missing-secret text takes the orange tint, matching its icon. The managed text
    // stays secondary.
    setTextTint(unused, Tint::orange);
    marks->addWidget(m_clientIDMark);
    marks->addWidget(m_managed);
    marks->addWidget(m_missingSecret);
    marks->addStretch(1);
    left->addLayout(marks);
    row->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    m_lastBackup = plainLabel(QString(), {LabelKind::callout}, this);
    m_lastBackup->setObjectName("headerLastBackup");
    m_nextBackup = plainLabel(QString(), {LabelKind::callout, LabelKind::secondary}, this);
    m_nextBackup->setObjectName("headerNextBackup");
    m_summary = plainLabel(QString(), {LabelKind::callout, LabelKind::secondary}, this);
    m_summary->setObjectName("headerSummary");
    for (QLabel* label : {m_lastBackup, m_nextBackup, m_summary}) {
        label->setAlignment(Qt::AlignRight);
        right->addWidget(label, 0, Qt::AlignRight);
    }
    m_edit = new QPushButton("Edit…", this);
    m_edit->setObjectName("headerEdit");
    setLabelKind(m_edit, LabelKind::caption);
    // onEdit is moved into the lambda and checked on each click, so an empty function leaves the
    // button with no effect.
    connect(m_edit, &QPushButton::clicked, this, [onEdit = std::move(onEdit)] {
        if (onEdit) onEdit();
    });
    right->addWidget(m_edit, 0, Qt::AlignRight);
    right->addStretch(1);
    row->addLayout(right);
}

// Builds an icon and a caption in one box. The icon is drawn at the widget's device pixel ratio so
// it stays sharp on high-density screens. The caller keeps the box to show or hide it and fills
// the label returned through `text`.
QWidget* InstanceHeader::mark(const QString& symbol, Tint tint, QLabel*& text) {
    auto* box = new QWidget(this);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel(box);
    icon->setPixmap(Symbols::pixmap(symbol, 12, tint, devicePixelRatioF()));
    layout->addWidget(icon);
    text = plainLabel(QString(), {LabelKind::caption, LabelKind::secondary}, box);
    layout->addWidget(text, 1);
    return box;
}

void InstanceHeader::setContent(const InstancePageHeader& content) {
    m_name->setText(QString::fromStdString(content.name));
    m_address->setText(QString::fromStdString(content.address));
    m_clientIDText = QString::fromStdString(content.clientID);
    m_clientID->setText(m_clientIDText);
    setPlainToolTip(m_clientID, m_clientIDText);
    m_managed->setVisible(content.managed);
    m_missingSecret->setVisible(content.missingSecret);
    // Absent times hide their label and also set its text to empty, so text from an earlier
    // content doesn't remain.
    m_lastBackup->setVisible(content.lastBackup.has_value());
    m_lastBackup->setText(QString::fromStdString(content.lastBackup.value_or("")));
    m_nextBackup->setVisible(content.nextBackup.has_value());
    m_nextBackup->setText(QString::fromStdString(content.nextBackup.value_or("")));
    // The tooltip is set even while the label is hidden, so it is already right when the label
    // shows again.
    setPlainToolTip(m_nextBackup, content.nextBackupHelp);
    m_summary->setText(QString::fromStdString(content.summary));
    // offersEdit only shows or hides the button; nothing here disables it.
    m_edit->setVisible(content.offersEdit);
}

}  // namespace velto::ui
