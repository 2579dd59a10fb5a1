/*
 * Builds one backup's row: a disclosure button, a status symbol, the finish time with its
 * encryption mark, a version line, and right-aligned totals. The details area, with its section
 * lines and action buttons, is built by buildDetails the first time setExpanded(true) runs. After
 * that it is only shown or hidden. Each button calls a std::function from Actions and checks it
 * for emptiness at click time.
 */
#include "backup_list_row.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <veltocore/archive/backup_format.hpp>

#include "backup_list_section_line.hpp"
#include "instance_page_note.hpp"
#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"

namespace velto::ui {

using EncryptionMark = InstancePageBackupRow::EncryptionMark;

BackupListRow::BackupListRow(InstancePageBackupRow content, Actions actions, QWidget* parent)
    : QWidget(parent), m_content(std::move(content)), m_actions(std::move(actions)) {
    // Naming the row after its backup ID gives each row in the list a name of its own, for example
    // "backup-" followed by the ID.
    setObjectName(QString::fromStdString("backup-" + m_content.backupID));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 6, 0, 6);
    m_layout->setSpacing(0);

    auto* label = new QHBoxLayout;
    label->setSpacing(8);
    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName("disclosure");
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setAccessibleName("Show details");
    // The click goes through setExpanded so that the arrow, the lazy build and the visibility
    // change stay in one place.
    connect(m_disclosure, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    label->addWidget(m_disclosure);
    auto* status = new QLabel(this);
    status->setPixmap(Symbols::pixmap(QString::fromStdString(m_content.statusSymbol), 18,
                                      tintOf(m_content.statusTone), devicePixelRatioF()));
    label->addWidget(status);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    m_finished = plainLabel(QString::fromStdString(m_content.finished), {LabelKind::emphasis}, this);
    m_finished->setObjectName("finished");
    first->addWidget(m_finished);
    // There are three outcomes. encrypted adds a lock with the encrypted help text. notEncrypted
    // adds an orange open lock plus an orange caption, both with the not-encrypted help text. Any
    // other mark adds nothing.
    if (m_content.encryption == EncryptionMark::encrypted) {
        auto* lock = new QLabel(this);
        lock->setObjectName("encryptedMark");
        lock->setPixmap(Symbols::pixmap("lock.fill", 12, Tint::secondary, devicePixelRatioF()));
        lock->setToolTip(InstancePageBackupRow::kEncryptedHelp);
        first->addWidget(lock);
    } else if (m_content.encryption == EncryptionMark::notEncrypted) {
        auto* open = new QLabel(this);
        open->setPixmap(Symbols::pixmap("lock.open", 12, Tint::orange, devicePixelRatioF()));
        open->setToolTip(InstancePageBackupRow::kNotEncryptedHelp);
        first->addWidget(open);
        auto* text = plainLabel(InstancePageBackupRow::kNotEncrypted, {LabelKind::caption}, this);
        text->setObjectName("notEncryptedMark");
        text->setToolTip(InstancePageBackupRow::kNotEncryptedHelp);
        setTextTint(text, Tint::orange);
        first->addWidget(text);
    }
    // The stretch keeps the finish time and its mark packed to the left of the line.
    first->addStretch(1);
    lines->addLayout(first);
    auto* version =
        plainLabel(QString::fromStdString(m_content.versionLine), {LabelKind::caption, LabelKind::secondary}, this);
    lines->addWidget(version);
    label->addLayout(lines, 1);

    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    auto* objects = plainLabel(QString::fromStdString(m_content.totalsLine), {LabelKind::caption}, this);
    objects->setObjectName("totalsLine");
    auto* files =
        plainLabel(QString::fromStdString(m_content.filesLine), {LabelKind::caption, LabelKind::secondary}, this);
    // Each totals label is aligned right both as text and within the layout, so the two lines
    // share a right edge whatever their lengths.
    for (QLabel* text : {objects, files}) {
        text->setAlignment(Qt::AlignRight);
        totals->addWidget(text, 0, Qt::AlignRight);
    }
    label->addLayout(totals);
    m_layout->addLayout(label);
}

void BackupListRow::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // The details are built only once. Collapsing keeps them, so reopening the row shows the same
    // widgets.
    if (expanded && !m_details) {
        buildDetails();
    }
    // This guard is needed because collapsing a row that was never expanded has no details widget
    // yet.
    if (m_details) {
        m_details->setVisible(expanded);
    }
}

void BackupListRow::buildDetails() {
    m_details = new QWidget(this);
    m_details->setObjectName("details");
    auto* layout = new QVBoxLayout(m_details);
    // The left inset is the disclosure button's width plus the 8-pixel spacing of the label line.
    // This puts the details under the status symbol rather than under the arrow.
    layout->setContentsMargins(m_disclosure->sizeHint().width() + 8, 6, 0, 6);
    layout->setSpacing(3);
    for (const SectionLine& line : m_content.sections) {
        layout->addWidget(new BackupListSectionLine(line, m_details));
    }
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // Creates a caption-styled button inside the details and wires it to the action. An empty
    // action makes the click do nothing. The button is returned so the caller can restyle it, as
    // the Delete button does.
    const auto add = [&](const QString& text, const char* name, std::function<void()> action) {
        auto* button = new QPushButton(text, m_details);
        button->setObjectName(name);
        setLabelKind(button, LabelKind::caption);
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        buttons->addWidget(button);
        return button;
    };
    add("Explore…", "exploreBackup", m_actions.explore);
    add("Backup Report", "backupReport", [this] {
        // The file name comes from BackupFormat, and m_actions.report is checked at click time,
        // not when the button is made.
        if (m_actions.report) m_actions.report(std::string(BackupFormat::reportFile));
    });
    add("Security Report", "securityReport", [this] {
        if (m_actions.report) m_actions.report(std::string(BackupFormat::securityReportFile));
    });
    add("Show in Finder", "showBackupInFinder", m_actions.reveal);
    // Delete is added only when the row's content offers it and a remove action was supplied;
    // otherwise the button does not exist at all.
    if (m_content.offersDelete && m_actions.remove) {
        QPushButton* remove = add("Delete…", "deleteBackup", m_actions.remove);
        setTextTint(remove, Tint::red);
        // Besides the text tint, the palette's ButtonText colour is set to the same red.
        QPalette palette = remove->palette();
        palette.setColor(QPalette::ButtonText, tintColor(Tint::red));
        remove->setPalette(palette);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The details are appended to the row's vertical layout below the label line, after everything
    // the constructor added.
    m_layout->addWidget(m_details);
}

}  // namespace velto::ui
