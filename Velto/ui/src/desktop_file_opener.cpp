#include "desktop_file_opener.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace velto::ui {
namespace {

QUrl urlFor(const std::string& target) {
    const QString text = QString::fromStdString(target);
    if (text.startsWith('/')) {
        return QUrl::fromLocalFile(text);
    }
    return QUrl(text, QUrl::StrictMode);
}

void openFolderOf(const std::filesystem::path& item) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string())));
}

}  // namespace

void DesktopFileOpener::open(const std::string& target) {
    const QUrl url = urlFor(target);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

void DesktopFileOpener::showItems(const std::vector<std::filesystem::path>& items) {
    if (items.empty()) {
        return;
    }
    QStringList uris;
    for (const auto& item : items) {
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOf(items.front());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    const std::filesystem::path first = items.front();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [first](QDBusPendingCallWatcher* finished) {
        if (finished->isError()) {
            openFolderOf(first);
        }
        finished->deleteLater();
    });
}

}  // namespace velto::ui
