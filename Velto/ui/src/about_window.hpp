// The About window: the About view with the app's information, and under it
// the row that opens the licence and the third-party notices. Main thread
// only; the opener must outlive the window.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <dormik/about_info.hpp>

#include "app_resources.hpp"

namespace velto {
class FileOpener;
}

namespace velto::ui {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow(FileOpener& opener, AppResources resources, QWidget* parent = nullptr);

    // The app's About information, with `year` in the footer.
    static dormik::AboutInfo aboutInfo(int year);

private:
    void openLegal(const std::string& name, const std::string& extension);

    FileOpener& m_opener;
    AppResources m_resources;
    QPointer<QMessageBox> m_alert;
};

}  // namespace velto::ui
