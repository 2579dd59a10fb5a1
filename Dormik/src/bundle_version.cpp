/*
 * Turns the build's recorded version strings into optional values and formats both for display,
 * with an en dash standing in for any missing part.
 */
#include "dormik/bundle_version.hpp"

#include "dormik_build_version.hpp"

namespace dormik {

namespace {

std::optional<QString> present(const char* text) {
    QString value = QString::fromUtf8(text);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

QString orDash(const std::optional<QString>& text) {
    // Also treats an empty string set directly as absent: version "1.2" with no build gives
    // "Version 1.2 (build –)".
    return text && !text->isEmpty() ? *text : QStringLiteral("\u2013");
}

}  // namespace

BundleVersion BundleVersion::ofThisBuild() {
    return {present(generated::kVersion), present(generated::kBuild)};
}

QString BundleVersion::displayText() const {
    return QStringLiteral("Version %1 (build %2)").arg(orDash(version), orDash(build));
}

}  // namespace dormik
