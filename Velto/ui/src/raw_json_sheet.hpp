// The raw JSON sheet: an item's stored documents exactly as the backup holds
// them, one per variant with a picker when there are several, read in the
// background (a placeholder until then; a large one shown in part, see
// PiecewiseText; a copy from it is the stored text, see StoredTextView), and
// "Show File in Finder" for the file that holds the chosen one.
// Window-modal, opened with open(); Return is Done.
#pragma once

#include <memory>

#include <QDialog>

#include <veltocore/archive/index_item.hpp>
#include <veltocore/reading/backup_reader.hpp>
#include <veltomodel/raw_json_model.hpp>

#include "observations.hpp"
#include "qt_main_thread.hpp"

class QButtonGroup;
class QLabel;
class QPushButton;
class QWidget;

namespace velto {
class FileOpener;
}

namespace velto::ui {

class StoredTextView;

class RawJsonSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{640, 480};
    static constexpr const char* kPlaceholder = "Loading\u2026";

    RawJsonSheet(std::shared_ptr<const BackupReader> reader, IndexItem item, FileOpener& opener,
                 QWidget* parent = nullptr);

    RawJSONModel& model() { return *m_model; }

private:
    void showText();

    QtMainThread m_main;
    FileOpener& m_opener;
    std::unique_ptr<RawJSONModel> m_model;
    Observations m_observations;
    QLabel* m_title;
    QWidget* m_picker;
    QButtonGroup* m_variants;
    StoredTextView* m_body;  // a copy from it is the stored text
    QLabel* m_shown;  // how much of a large text the body shows
    QPushButton* m_showFile;
    QPushButton* m_done;
};

}  // namespace velto::ui
