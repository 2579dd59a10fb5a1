/*
 * Builds the About window from two parts: a dormik AboutView filled by aboutInfo with the year the
 * window is built, and below it a centred row of two flat, link-coloured buttons. Each button
 * calls openLegal with a file name and extension. openLegal asks AppResources to open that file
 * through the FileOpener. When the file is not found, openLegal shows a warning alert with the
 * reason AppResources gives. The window keeps at most one such alert in a QPointer, which turns
 * null once the alert is destroyed.
 */
#include "about_window.hpp"

#include <QDate>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <dormik/about_view.hpp>
#include <dormik/shell_style.hpp>
#include <veltocore/archive/backup_format.hpp>

#include "kit/alert.hpp"

namespace velto::ui {

namespace {

// Styles each legal button like a link: flat, in the caption font, with its text in the palette's
// Link colour. It does not take auto-default, so it never becomes the default button. The object
// name lets the screenshots find the button.
QPushButton* makeLegalButton(const QString& text, const char* objectName) {
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(dormik::captionFont());
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    button->setPalette(palette);
    return button;
}

}  // namespace

AboutWindow::AboutWindow(FileOpener& opener, AppResources resources, QWidget* parent)
    : QWidget(parent), m_opener(opener), m_resources(std::move(resources)) {
    setObjectName("aboutWindow");
    setWindowTitle("About Velto");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // SetFixedSize makes the window take the size of its layout's hint, so the user cannot resize
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The footer's year is the calendar year when the window is built.
    layout->addWidget(new dormik::AboutView(aboutInfo(QDate::currentDate().year())));

    // Stretches on both sides centre the two buttons, with 16 pixels between them.
    auto* legal = new QHBoxLayout;
    legal->setSpacing(16);
    legal->addStretch(1);
    QPushButton* license = makeLegalButton(QString::fromUtf8("License\u2026"), "licenseButton");
    QPushButton* notices = makeLegalButton(QString::fromUtf8("Third-Party Notices\u2026"), "noticesButton");
    // Each connection uses the window as its context, so it ends when the window is destroyed. The
    // name and extension must match the files shipped in share/velto.
    connect(license, &QPushButton::clicked, this, [this] { openLegal("LICENSE", "txt"); });
    connect(notices, &QPushButton::clicked, this, [this] { openLegal("THIRD-PARTY-NOTICES", "md"); });
    legal->addWidget(license);
    legal->addWidget(notices);
    legal->addStretch(1);
    layout->addLayout(legal);
    // Leaves a 14-pixel margin under the button row, because the outer layout has no margins of
    // its own.
    layout->addSpacing(14);
}

// A found file is opened by AppResources and returns nothing, so no alert appears.
void AboutWindow::openLegal(const std::string& name, const std::string& extension) {
    const auto missing = m_resources.openLegal(m_opener, name, extension);
    if (!missing) return;
    // Closes the previous alert first, so a second failed click replaces it instead of stacking
    // another.
    if (m_alert) m_alert->close();
    // The alert's object name, "legalAlert", is the name the screenshot of the About window uses
    // to find it.
    m_alert = Alert::message(Alert::Icon::warning, "Nothing Opened", QString::fromStdString(*missing), "legalAlert")
                  .open(this);
}

dormik::AboutInfo AboutWindow::aboutInfo(int year) {
    dormik::AboutInfo info;
    info.appName = "Velto";
    info.description = QString::fromUtf8(
        "Read-only backups of Jamf Pro: devices, profiles, extension attributes, scripts, policies, packages, "
        "distribution points, groups and more \u2014 stored as an offline, deduplicated archive that other tools "
        "can read. No telemetry; nothing leaves this Mac except the requests to your own Jamf Pro.");
    info.components = {
        {"Brevor", "Jamf Pro API client (shared with Quarn and Ostrin)", "local", true},
        {"VeltoCore", "Backup engine, store and format", QString("format v%1").arg(BackupFormat::formatVersion), true},
    };
    // What the programs link, as THIRD-PARTY-NOTICES.md lists it.
    info.credits = {
        {"Qt", "https://www.qt.io", "Widgets toolkit of the app", "LGPL-3.0"},
        {"OpenSSL", "https://www.openssl.org", "Hashes, AES-256-GCM and P-256 keys", "Apache-2.0"},
        {"libcurl", "https://curl.se", "HTTPS requests to Jamf Pro and file downloads", "curl"},
        {"ICU", "https://icu.unicode.org", "Sorting, case mapping and dates", "Unicode"},
        {"JSON for Modern C++", "https://github.com/nlohmann/json", "JSON documents", "MIT"},
        {"Expat", "https://libexpat.github.io", "Property lists inside configuration profiles", "MIT"},
        {"LibYAML", "https://github.com/yaml/libyaml", "YAML playbooks of the client library", "MIT"},
        {"cairo", "https://cairographics.org", "PDF reports", "LGPL-2.1 or MPL-1.1"},
        {"Pango", "https://pango.gnome.org", "Text layout of the PDF reports", "LGPL-2.1"},
        {"HarfBuzz", "https://harfbuzz.github.io", "Text shaping, linked through Pango", "MIT"},
        {"GLib", "https://gitlab.gnome.org/GNOME/glib", "Linked through libsecret and Pango", "LGPL-2.1"},
        {"libsecret", "https://gitlab.gnome.org/GNOME/libsecret", "Client secrets in the login keyring",
         "LGPL-2.1"},
        {"libsystemd", "https://systemd.io", "Keeps the computer awake during a backup", "LGPL-2.1"},
        {"SQLite", "https://sqlite.org", "Local database of the client library", "Public domain"},
    };
    info.frameworksNote =
        "Built with Qt 6 Widgets on Linux; cryptography by OpenSSL, requests by libcurl, text by ICU, reports by "
        "cairo and Pango, secrets through libsecret.";
    info.copyrightYear = year;
    info.showsCoffeeButton = true;
    return info;
}

}  // namespace velto::ui
