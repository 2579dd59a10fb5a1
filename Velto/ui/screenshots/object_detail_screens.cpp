// The object detail pane of a policy (also changed since the previous
// backup), a script, a configuration profile and a computer, the raw JSON
// sheet, and the package download sheet in progress; a script's text and a
// raw JSON past what a view holds, shown in part; a script with "\r" line ends.
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "../tests/object_detail_backup.hpp"
#include "download_sheet.hpp"
#include "named_child.hpp"
#include "object_detail_blocks.hpp"
#include "object_detail_pane.hpp"
#include "piecewise_text.hpp"
#include "raw_json_sheet.hpp"
#include "screenshot_registry.hpp"

namespace velto::screenshots {

using ui::ObjectDetailPane;

namespace {

// Builds a backup through DetailBackup and opens the pane for one of its rows, at 720 by 760. It
// waits until the pane has loaded. It returns nullptr when the backup has no reader, and every
// caller passes that null on.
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

// A script, or a computer's JSON, a little past what a view shows.
std::shared_ptr<const std::string> largeText(bool json) {
    // The JSON starts an object holding an array. The script starts with a shell line.
    std::string text = json ? "{\n  \"applications\": [\n" : "#!/bin/sh\n";
    // Adds one numbered line at a time until the text is over 500,000 bytes past
    // PiecewiseText::kShownBytes. For example, the script line for n = 0, echo "step 0 of a large
    // maintenance script", takes 44 bytes with its newline.
    for (int n = 0; text.size() <= ui::PiecewiseText::kShownBytes + 500'000; ++n) {
        const std::string number = std::to_string(n);
        text += json ? "    {\"name\": \"Application " + number + ".app\", \"version\": \"2." + number + "\"},\n"
                     : "echo \"step " + number + " of a large maintenance script\"\n";
    }
    // Only the JSON needs closing: the array and then the object.
    if (json) text += "  ]\n}\n";
    // A shared pointer to const, the form that both the text block and the sheet model take.
    return std::make_shared<const std::string>(std::move(text));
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
    // This screen does not use pane(), because the changed policy has to be backed up after the
    // first backup and before the pane is built. So backup is non-const here.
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
    // showJSON creates the sheet as a child of the pane. The wait lasts until its body has text,
    // not just until the sheet exists.
    shown->showJSON();
    auto* sheet = testing::namedChild<ui::RawJsonSheet>(*shown, "rawJsonSheet");
    testing::UiEnvironment::waitUntil(
        [&] { return !testing::namedChild<QPlainTextEdit>(*sheet, "rawJsonBody")->toPlainText().isEmpty(); });
    return sheet;
});

VELTO_SCREEN("detail-text-shown-in-part", [](testing::UiEnvironment&) -> QWidget* {
    auto* shown = new QWidget;
    auto* layout = new QVBoxLayout(shown);
    // The block sits in a plain column with a stretch under it, so it keeps its own height.
    auto* block = new ui::ObjectDetailTextBlock({"Script", largeText(false), true, "Copy script"}, shown);
    layout->addWidget(block);
    layout->addStretch(1);
    shown->resize(720, 520);
    shown->show();
    auto* body = testing::namedChild<QPlainTextEdit>(*block, "detailTextBody");
    // The block fills its body piece by piece, so the capture waits until PiecewiseText reports
    // every piece is in.
    testing::UiEnvironment::waitUntil([&] { return ui::PiecewiseText::isComplete(body); });
    return shown;
});

// A short script saved with old Mac line ends ("\r" alone): a box as high as its lines.
VELTO_SCREEN("detail-text-cr-line-ends", [](testing::UiEnvironment&) -> QWidget* {
    auto* shown = new QWidget;
    auto* layout = new QVBoxLayout(shown);
    std::string script = "#!/bin/sh";
    // Each step begins with "\r" and no "\n" is ever added. The script ends up as seven lines
    // separated only by carriage returns.
    for (int n = 1; n <= 6; ++n) script += "\recho \"step " + std::to_string(n) + "\"";
    auto* block = new ui::ObjectDetailTextBlock(
        {"Script", std::make_shared<const std::string>(script), true, "Copy script"}, shown);
    layout->addWidget(block);
    layout->addStretch(1);
    shown->resize(720, 320);
    shown->show();
    auto* body = testing::namedChild<QPlainTextEdit>(*block, "detailTextBody");
    testing::UiEnvironment::waitUntil([&] { return ui::PiecewiseText::isComplete(body); });
    return shown;
});

namespace {

// The raw JSON sheet of a row's pane, showing `text` once laid out.
QWidget* rawJsonSheet(testing::UiEnvironment& environment, const std::string& rowID,
                      std::shared_ptr<const std::string> text) {
    ObjectDetailPane* shown = pane(environment, rowID);
    if (!shown) return nullptr;
    shown->showJSON();
    auto* sheet = testing::namedChild<ui::RawJsonSheet>(*shown, "rawJsonSheet");
    // Waits until the sheet has loaded its own text, then replaces it. This way the loaded text is
    // already in and does not come after the text this screen sets.
    testing::UiEnvironment::waitUntil([&] { return sheet->model().text.get() != nullptr; });
    sheet->model().text.set(std::move(text));
    auto* body = testing::namedChild<QPlainTextEdit>(*sheet, "rawJsonBody");
    testing::UiEnvironment::waitUntil([&] { return ui::PiecewiseText::isComplete(body); });
    return sheet;
}

}  // namespace

VELTO_SCREEN("detail-raw-json-shown-in-part", [](testing::UiEnvironment& environment) -> QWidget* {
    return rawJsonSheet(environment, "computers/1", largeText(true));
});

// A profile as the server stores it: compact JSON, its payloads one long string.
VELTO_SCREEN("detail-raw-json-long-line", [](testing::UiEnvironment& environment) -> QWidget* {
    // The backslash-escaped quotes and "\n" sequences are JSON escapes. The whole property list
    // becomes one JSON string on a single line.
    std::string payloads = "<?xml version=\\\"1.0\\\"?>\\n<plist version=\\\"1.0\\\">\\n<dict>\\n";
    // Grows the payload to at least three times PiecewiseText::kLineBytes, so the one line is
    // longer than three line pieces.
    for (int n = 0; payloads.size() < 3 * ui::PiecewiseText::kLineBytes; ++n) {
        payloads += "  <key>PayloadDisplayName</key><string>Office Wi-Fi " + std::to_string(n) + "</string>\\n";
    }
    payloads += "</dict>\\n</plist>\\n";
    return rawJsonSheet(environment, "computerConfigurationProfiles/1",
                        std::make_shared<const std::string>(
                            "{\"general\":{\"id\":1,\"name\":\"Office Wi-Fi\",\"payloads\":\"" + payloads +
                            "\"},\n\"scope\":{\"all_computers\":true}}\n"));
});

VELTO_SCREEN("detail-download-sheet", [](testing::UiEnvironment& environment) -> QWidget* {
    ObjectDetailPane* shown = pane(environment, "packageFiles/Package-1.pkg");
    if (!shown) return nullptr;
    // The sheet belongs to the pane and uses its download flow. render is given fixed values, so
    // nothing is downloaded.
    auto* sheet = new ui::DownloadSheet(shown->downloadFlow(), shown);
    sheet->render({"Package-1.pkg", 12'345'678, 48'000'000, false});
    sheet->open();
    return sheet;
});

}  // namespace velto::screenshots
