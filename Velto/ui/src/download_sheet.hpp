// The progress sheet of a package download: the file's name, a bar (a value
// when the size is known, else busy), the received count and Cancel. Escape
// is Cancel; while the download runs nothing else closes the sheet, which
// closes itself once the download has ended. Window-modal, opened with open().
#pragma once

#include <optional>

#include <QDialog>

#include <veltomodel/explorer_download_flow.hpp>

#include "observations.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace velto::ui {

class DownloadSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 420;

    DownloadSheet(ExplorerDownloadFlow& flow, QWidget* parent = nullptr);

    // Shows one state of the download; the sheet follows the flow by itself.
    void render(const ExplorerDownloadFlow::Progress& progress);

public slots:
    // Escape and Cancel: asks the download to stop; the sheet stays until it has.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ExplorerDownloadFlow& m_flow;
    Observations m_observations;
    QLabel* m_headline;
    QProgressBar* m_bar;
    QLabel* m_caption;
    QPushButton* m_cancel;
};

}  // namespace velto::ui
