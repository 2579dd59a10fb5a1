// Finds the widgets and actions a test or a screenshot drives by their
// object names, as a user finds them by what they show, instead of through
// getters the views keep for tests. Main thread only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include <QLabel>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

namespace velto::testing {

namespace detail {

template <class T>
bool isShown(T* found) {
    if constexpr (std::is_base_of_v<QWidget, T>) {
        return found->isVisible();
    } else {
        return true;
    }
}

}  // namespace detail

// The newest child of `root` named `name` that is shown (a replaced one may
// still wait for its deletion); none when none is. Actions count as shown.
template <class T = QWidget>
T* shownChild(const QObject& root, const QString& name) {
    const QList<T*> found = root.findChildren<T*>(name);
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        if (detail::isShown(*it)) return *it;
    }
    return nullptr;
}

// The child that must be there: the one shown, else the newest; the
// program stops naming it when there is none.
template <class T = QWidget>
T* namedChild(const QObject& root, const QString& name) {
    const QList<T*> found = root.findChildren<T*>(name);
    if (found.isEmpty()) {
        std::fprintf(stderr, "no child named %s under %s\n", qPrintable(name), qPrintable(root.objectName()));
        std::abort();
    }
    if (T* shown = shownChild<T>(root, name)) return shown;
    return found.back();
}

// Every child of that name, in the order they were made.
template <class T = QWidget>
QList<T*> namedChildren(const QObject& root, const QString& name) {
    return root.findChildren<T*>(name);
}

// The text of the label of that name below `root`, or "<no name>".
inline QString labelText(const QWidget& root, const char* name) {
    const auto* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QString("<no %1>").arg(name);
}

}  // namespace velto::testing
