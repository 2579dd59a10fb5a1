// The object detail pane of a policy (also changed since the previous
// backup), a script, a configuration profile and a computer, the raw JSON
// sheet, and the package download sheet in progress.
#include <QPlainTextEdit>

#include "../tests/object_detail_backup.hpp"
#include "download_sheet.hpp"
#include "named_child.hpp"
#include "object_detail_pane.hpp"
#include "raw_json_sheet.hpp"
#include "screenshot_registry.hpp"

namespace velto::screenshots {

using ui::ObjectDetailPane;

namespace {

ObjectDetailPane* pane(testing::UiEnvironment& environment, const std::string& rowID) {
    const testing::DetailBackup backup = testing::DetailBackup::make(environment);
    if (!backup.reader) return nullptr;
    auto* shown = new ObjectDetailPane(environment.model(), environment.opener(), backup.reader, backup.row(rowID),
                                       backup.instance.descriptor().slug);
    shown->resize(720, 760);
    shown->show();
    testing::UiEnvironment::waitUntil([&] { return shown->isLoaded(); });
    return shown;
}

}  // namespace

VELTO_SCREEN("detail-pane-policy", [](testing::UiEnvironment& environment) -> QWidget* {
    return pane(environment, "policies/1");
});

VELTO_SCREEN("detail-pane-script", [](testing::UiEnvironment& environment) -> QWidget* {
    return pane(environment, "scripts/1");
});

VELTO_SCREEN("detail-pane-configuration-profile", [](testing::UiEnvironment& environment) -> QWidget* {
    return pane(environment, "computerConfigurationProfiles/1");
});

VELTO_SCREEN("detail-pane-computer", [](testing::UiEnvironment& environment) -> QWidget* {
    return pane(environment, "computers/1");
});

VELTO_SCREEN("detail-pane-changed-policy", [](testing::UiEnvironment& environment) -> QWidget* {
    testing::DetailBackup backup = testing::DetailBackup::make(environment);
    if (!backup.reader) return nullptr;
    backup.backUpWithAChangedPolicy(environment);
    auto* shown = new ObjectDetailPane(environment.model(), environment.opener(), backup.reader,
                                       backup.row("policies/1"), backup.instance.descriptor().slug);
    shown->resize(720, 760);
    shown->show();
    testing::UiEnvironment::waitUntil([&] { return shown->isLoaded(); });
    return shown;
});

VELTO_SCREEN("detail-raw-json-sheet", [](testing::UiEnvironment& environment) -> QWidget* {
    ObjectDetailPane* shown = pane(environment, "computers/1");
    if (!shown) return nullptr;
    shown->showJSON();
    auto* sheet = testing::namedChild<ui::RawJsonSheet>(*shown, "rawJsonSheet");
    testing::UiEnvironment::waitUntil(
        [&] { return !testing::namedChild<QPlainTextEdit>(*sheet, "rawJsonBody")->toPlainText().isEmpty(); });
    return sheet;
});

VELTO_SCREEN("detail-download-sheet", [](testing::UiEnvironment& environment) -> QWidget* {
    ObjectDetailPane* shown = pane(environment, "packageFiles/Package-1.pkg");
    if (!shown) return nullptr;
    auto* sheet = new ui::DownloadSheet(shown->downloadFlow(), shown);
    sheet->render({"Package-1.pkg", 12'345'678, 48'000'000, false});
    sheet->open();
    return sheet;
});

}  // namespace velto::screenshots
