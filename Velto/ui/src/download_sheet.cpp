#include "download_sheet.hpp"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "symbols.hpp"

namespace velto::ui {

namespace {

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

    m_headline = new QLabel(this);
    m_headline->setObjectName("downloadHeadline");
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->setWordWrap(true);
    QFont headline = m_headline->font();
    headline.setBold(true);
    m_headline->setFont(headline);
    layout->addWidget(m_headline);

    m_bar = new QProgressBar(this);
    m_bar->setObjectName("downloadBar");
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    m_caption = new QLabel(this);
    m_caption->setObjectName("downloadCaption");
    m_caption->setTextFormat(Qt::PlainText);
    QFont caption = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    caption.setPointSizeF(m_caption->font().pointSizeF() * 0.9);
    m_caption->setFont(caption);
    setTextTint(m_caption, Tint::secondary);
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
    if (m_flow.progress->has_value()) render(**m_flow.progress);
}

void DownloadSheet::render(const ExplorerDownloadFlow::Progress& progress) {
    m_headline->setText(QString::fromStdString(progress.headline()));
    if (progress.determinate()) {
        m_bar->setRange(0, kBarSteps);
        m_bar->setValue(static_cast<int>(progress.fraction() * kBarSteps));
    } else {
        m_bar->setRange(0, 0);
    }
    m_caption->setText(QString::fromStdString(progress.caption()));
    m_cancel->setEnabled(!progress.cancelling);
}

void DownloadSheet::reject() {
    if (m_flow.isRunning()) {
        m_flow.cancel();
        return;
    }
    QDialog::reject();
}

void DownloadSheet::closeEvent(QCloseEvent* event) {
    if (m_flow.isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace velto::ui
