/*
 * Shows the backup folder's symbol, name and storage description in the sidebar footer, with a
 * button that runs the openSettings callback. The BackupFolderLocation member is built from the
 * model and the QtMainThread member. Its reading observable drives showReading at construction and
 * again on each later change. The full folder name is kept in m_folderName so that resizeEvent can
 * fit it again to the label's current width.
 */
#include "backup_folder_footer.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"
#include "kit/plain_text.hpp"
#include "symbols.hpp"

namespace velto::ui {

BackupFolderFooter::BackupFolderFooter(AppModel& model, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), m_location(model, m_main) {
    setObjectName("backupFolderFooter");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);
    outer->setSpacing(4);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    outer->addWidget(divider);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(12, 0, 12, 0);
    line->setSpacing(6);
    m_symbol = new QLabel(this);
    line->addWidget(m_symbol);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_folder = plainLabel(QString(), {LabelKind::caption}, this);
    m_folder->setObjectName("backupFolderName");
    m_folder->setMinimumWidth(40);
    m_locationText = plainLabel(QString(), {LabelKind::caption, LabelKind::secondary}, this);
    m_locationText->setObjectName("backupFolderLocation");
    texts->addWidget(m_folder);
    texts->addWidget(m_locationText);
    line->addLayout(texts, 1);
    m_settings = new QToolButton(this);
    m_settings->setAutoRaise(true);
    m_settings->setIcon(Symbols::icon("folder.badge.gearshape", Tint::secondary));
    m_settings->setToolTip("Change the backup folder in Settings");
    m_settings->setAccessibleName("Change the backup folder in Settings");
    // The callback is moved into the lambda, and an empty std::function is checked at click time,
    // so a footer made without a settings handler ignores clicks.
    connect(m_settings, &QToolButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings) openSettings();
    });
    line->addWidget(m_settings);
    outer->addLayout(line);

    m_observations.watch(m_location.reading, [this](const auto& reading) { showReading(reading); });
    // Paints the reading held right now. Before the first reading this is nullopt, which leaves
    // every label blank; the watch above handles every later reading.
    showReading(*m_location.reading);
}

BackupFolderFooter::~BackupFolderFooter() = default;

void BackupFolderFooter::showReading(const std::optional<BackupFolderLocation::Reading>& reading) {
    // Each field falls back to an empty value when there is no reading, so a reading that goes
    // back to nullopt blanks the footer instead of leaving stale text.
    m_symbolName = reading ? QString::fromStdString(reading->symbol) : QString();
    m_symbol->setPixmap(reading ? Symbols::pixmap(m_symbolName, 18, Tint::secondary, devicePixelRatioF()) : QPixmap());
    m_folderName = reading ? QString::fromStdString(reading->name) : QString();
    m_locationText->setText(reading ? QString::fromStdString(reading->description) : QString());
    setPlainToolTip(this, reading ? reading->root.string() : std::string());
    // The name is elided in the middle, so both its start and its end stay visible. It is measured
    // against the label's width at this moment, which can still be the pre-layout width;
    // resizeEvent repeats the step.
    m_folder->setText(m_folder->fontMetrics().elidedText(m_folderName, Qt::ElideMiddle, m_folder->width()));
}

void BackupFolderFooter::resizeEvent(QResizeEvent* event) {
    // The base handler runs first, then the text is elided again from the full m_folderName.
    // Eliding the label's own text would start from characters that were already cut.
    QWidget::resizeEvent(event);
    m_folder->setText(m_folder->fontMetrics().elidedText(m_folderName, Qt::ElideMiddle, m_folder->width()));
}

}  // namespace velto::ui
