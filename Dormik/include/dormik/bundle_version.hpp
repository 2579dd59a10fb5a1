// The version and build of the running program, as the build recorded them.
// A plain value; safe to copy between threads.
#pragma once

#include <optional>

#include <QString>

namespace dormik {

struct BundleVersion {
    std::optional<QString> version;
    std::optional<QString> build;

    // From the build: the project's version and the build number or commit;
    // an empty one is absent.
    static BundleVersion ofThisBuild();

    // "Version 1.2 (build 34)", with "–" for what is absent or empty.
    QString displayText() const;
};

}  // namespace dormik
