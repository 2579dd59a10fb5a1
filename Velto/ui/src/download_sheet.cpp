/*
 * Shows the progress of an ExplorerDownloadFlow in a window-modal dialog. While the flow's
 * progress observable holds a value, it drives render; once the value becomes empty, the dialog
 * accepts itself. Cancel and Escape go through reject, which asks a running flow to cancel instead
 * of closing. closeEvent refuses to close while the flow runs.
 */
#include "download_sheet.hpp"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/label_kind.hpp"

namespace velto::ui {

namespace {

// The resolution of a determinate bar. A fraction of 0.4237 maps to 423.7 and is truncated to 423
// of 1000 steps.
constexpr int kBarSteps = 1000;

}  // namespace

DownloadSheet::DownloadSheet(ExplorerDownloadFlow& flow, QWidget* parent) : QDialog(parent), m_flow(flow) {
    setObjectName("downloadSheet");
    setWindowModality(Qt::WindowModal);
    setWindowTitle("Download");
    setFixedWidth(kWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    m_headline = plainLabel(QString(), {LabelKind::headline}, this);
    m_headline->setObjectName("downloadHeadline");
    m_headline->setWordWrap(true);
    layout->addWidget(m_headline);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName("downloadBar");
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    m_caption = plainLabel(QString(), {LabelKind::codeCaption, LabelKind::secondary}, this);
    m_caption->setObjectName("downloadCaption");
    layout->addWidget(m_caption);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setObjectName("downloadCancel");
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &DownloadSheet::reject);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    m_observations.watch(m_flow.progress, [this](const std::optional<ExplorerDownloadFlow::Progress>& progress) {
        if (progress) {
            render(*progress);
        } else {
            done(QDialog::Accepted);
        }
    });
    // A sheet made mid-download shows the current state at once. If the flow holds no progress
    // yet, the bar keeps its defaults until the first value arrives.
    if (m_flow.progress->has_value()) render(**m_flow.progress);
}

void DownloadSheet::render(const ExplorerDownloadFlow::Progress& progress) {
    m_headline->setText(QString::fromStdString(progress.headline()));
    if (progress.determinate()) {
        m_bar->setRange(0, kBarSteps);
        m_bar->setValue(static_cast<int>(progress.fraction() * kBarSteps));
    } else {
        // A 0..0 range turns QProgressBar into a busy indicator for downloads of unknown size.
        m_bar->setRange(0, 0);
    }
    m_caption->setText(QString::fromStdString(progress.caption()));
    // While the flow reports it is cancelling, Cancel is disabled. The sheet then waits for
    // progress to become empty, which accepts it.
    m_cancel->setEnabled(!progress.cancelling);
}

void DownloadSheet::reject() {
    // A running flow is only asked to cancel, and the dialog stays open. It closes later through
    // done(Accepted) when the progress observable clears.
    if (m_flow.isRunning()) {
        m_flow.cancel();
        return;
    }
    QDialog::reject();
}

void DownloadSheet::closeEvent(QCloseEvent* event) {
    if (m_flow.isRunning()) {
        // Ignoring the event keeps the window open. A close from the window frame neither closes
        // the sheet nor cancels the download while it runs.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace velto::ui
