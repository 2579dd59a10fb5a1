/*
 * Hands targets to the desktop through QDesktopServices. Items are shown selected through the
 * freedesktop FileManager1 ShowItems D-Bus method, and when that is not possible the first item's
 * parent folder is opened instead. Failures are reported to the handler held in the shared
 * m_failed, so the asynchronous D-Bus callback reaches whatever handler is set when the answer
 * arrives.
 */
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
    // A leading slash marks an absolute local path. Anything else is parsed as a URL in strict
    // mode, and malformed text gives an invalid URL, which open() reports as a failure.
    if (text.startsWith('/')) {
        return QUrl::fromLocalFile(text);
    }
    return QUrl(text, QUrl::StrictMode);
}

bool openFolderOf(const std::filesystem::path& item) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(item.parent_path().string())));
}

}  // namespace

std::string DesktopFileOpener::noApplicationFor(const std::string& target) {
    return "No application on this computer opens " + target +
           ". Install xdg-utils and a file manager, or choose a default application for this kind of file.";
}

void DesktopFileOpener::fail(const std::string& target) const {
    // The handler is read through the shared pointer, so the latest one set is used. An empty
    // handler means failures are dropped.
    if (*m_failed) (*m_failed)(noApplicationFor(target));
}

void DesktopFileOpener::open(const std::string& target) {
    const QUrl url = urlFor(target);
    if (!url.isValid() || !QDesktopServices::openUrl(url)) {
        fail(target);
    }
}

void DesktopFileOpener::showItems(const std::vector<std::filesystem::path>& items) {
    if (items.empty()) {
        return;
    }
    QStringList uris;
    for (const auto& item : items) {
        // ShowItems takes URI strings, so each path becomes a file URL string.
        uris << QUrl::fromLocalFile(QString::fromStdString(item.string())).toString();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a session bus, only the first item's parent folder is opened, and a failure
        // names that folder.
        if (!openFolderOf(items.front())) fail(items.front().parent_path().string());
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    // The arguments are the URI list and an empty startup ID.
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The first path is copied so that the callback does not depend on the caller's vector, which
    // may be gone when the answer comes.
    const std::filesystem::path first = items.front();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [first, failed = m_failed](QDBusPendingCallWatcher* finished) {
                         // On a D-Bus error this falls back to opening the folder. Failure is
                         // reported only if that also fails and a handler is set.
                         if (finished->isError() && !openFolderOf(first) && *failed) {
                             (*failed)(noApplicationFor(first.parent_path().string()));
                         }
                         // The watcher was allocated without a parent, so it schedules its own
                         // deletion once the answer has been handled.
                         finished->deleteLater();
                     });
}

}  // namespace velto::ui
