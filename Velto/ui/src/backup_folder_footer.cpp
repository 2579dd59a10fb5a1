#include "backup_folder_footer.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <veltocore/reports/backup_location.hpp>
#include <veltomodel/app_model.hpp>

#include "plain_tool_tip.hpp"
#include "symbols.hpp"

namespace velto::ui {

BackupFolderFooter::BackupFolderFooter(AppModel& model, std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent), m_model(model) {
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
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    QFont caption2 = font();
    caption2.setPointSizeF(caption.pointSizeF() * 0.92);
    m_folder = new QLabel(this);
    m_folder->setTextFormat(Qt::PlainText);
    m_folder->setFont(caption);
    m_folder->setMinimumWidth(40);
    m_location = new QLabel(this);
    m_location->setTextFormat(Qt::PlainText);
    m_location->setFont(caption2);
    m_location->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_folder);
    texts->addWidget(m_location);
    line->addLayout(texts, 1);
    m_settings = new QToolButton(this);
    m_settings->setAutoRaise(true);
    m_settings->setIcon(Symbols::icon("folder.badge.gearshape", Tint::secondary));
    m_settings->setToolTip("Change the backup folder in Settings");
    m_settings->setAccessibleName("Change the backup folder in Settings");
    connect(m_settings, &QToolButton::clicked, this, [openSettings = std::move(openSettings)] {
        if (openSettings) openSettings();
    });
    line->addWidget(m_settings);
    outer->addLayout(line);

    QPointer<BackupFolderFooter> self(this);
    m_configCallback = m_model.settings().config().onChange([self] {
        if (self) QMetaObject::invokeMethod(self, [self] { if (self) self->refresh(); }, Qt::QueuedConnection);
    });
    refresh();
}

BackupFolderFooter::~BackupFolderFooter() { m_model.settings().config().removeOnChange(m_configCallback); }

void BackupFolderFooter::refresh() {
    const std::filesystem::path root = m_model.settings().backupRoot();
    const BackupLocation::Kind kind = BackupLocation::kind(root);
    m_symbolName = kind == BackupLocation::Kind::local ? "externaldrive" : "icloud";
    m_symbol->setPixmap(Symbols::pixmap(m_symbolName, 18, Tint::secondary, devicePixelRatioF()));
    m_folderName = QString::fromStdString(root.filename().empty() ? root.string() : root.filename().string());
    m_location->setText(QString::fromStdString(BackupLocation::describe(root)));
    setPlainToolTip(this, root.string());
    m_folder->setText(m_folder->fontMetrics().elidedText(m_folderName, Qt::ElideMiddle, m_folder->width()));
}

void BackupFolderFooter::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_folder->setText(m_folder->fontMetrics().elidedText(m_folderName, Qt::ElideMiddle, m_folder->width()));
}

}  // namespace velto::ui
