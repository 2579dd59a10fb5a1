// What the About window shows: the app's name and description, its own
// components and the open-source work it credits. A plain value the app fills
// in; safe to copy between threads.
#pragma once

#include <optional>
#include <vector>

#include <QString>

namespace dormik {

struct AboutInfo {
    // One of the app's own building blocks; `ok` says it is in order.
    struct Component {
        QString name;
        QString detail;
        QString version;
        bool ok = true;
    };

    struct Credit {
        QString name;
        QString url;
        QString description;
        QString license;
    };

    QString appName;
    QString description;
    std::vector<Component> components;  // in display order
    std::vector<Credit> credits;        // in display order
    std::optional<QString> frameworksNote;
    int copyrightYear = 0;
    bool showsCoffeeButton = false;
};

}  // namespace dormik
