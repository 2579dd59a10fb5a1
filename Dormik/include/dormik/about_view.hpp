// The content of an About window: icon, name, version and build, what the app
// does, its components and open-source credits, a footer and the buttons.
// Shows whatever AboutInfo it is given and keeps no other state. Main thread
// only.
#pragma once

#include <QWidget>

#include "dormik/about_info.hpp"
#include "dormik/bundle_version.hpp"


namespace dormik {

class AboutView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr const char* kMakerSite = "https://norvane.com";
    static constexpr const char* kDonationPage = "https://buymeacoffee.com/norvane";

    // With the version and build of this build.
    explicit AboutView(const AboutInfo& info, QWidget* parent = nullptr);
    AboutView(const AboutInfo& info, const BundleVersion& version, QWidget* parent = nullptr);

    const AboutInfo& info() const { return m_info; }

    // Tests switch it off so nothing is handed to the desktop.
    void setOpensLinks(bool openLinks) { m_opensLinks = openLinks; }
    // Close, and Return anywhere in the window, close the window that holds
    // the view; the app goes on.
    void closeWindow();

signals:
    // A link was chosen (a credit, the footer, the donation page); it is
    // opened in the default browser unless setOpensLinks(false) was called.
    void linkOpened(const QUrl& url);

private:
    void build(const BundleVersion& version);
    QWidget* makeComponents();
    QWidget* makeOpenSource();
    QWidget* makeFooter();
    QWidget* makeButtons();
    void openLink(const QUrl& url);

    AboutInfo m_info;
    bool m_opensLinks = true;
};

}  // namespace dormik
