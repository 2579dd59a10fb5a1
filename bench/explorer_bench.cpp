// The Backup Explorer's model on a real main-thread loop, over a backup of
// many computers and other objects, plain and sealed:
//   open     from load() to the first rows of the computers section (target
//            under 0.5 s), next to the bare reader: opening the manifest and
//            listing the section on this thread;
//   typing   a name typed key by key (a key every 80 ms): the main thread's
//            longest task (target under 50 ms), and the time from the last
//            key to the rows, next to a bare name search;
//   contents a content search, cold and warm: the longest main-thread task
//            while it runs (target under 50 ms) and its time, next to a bare
//            searchContents (warm).
// With the app's views (offscreen unless QT_QPA_PLATFORM says otherwise), in
// an Explorer window over a backup with one large script and one large
// computer, each next to the bare reader's work on this thread:
//   select   a 20 MB script chosen until its view shows what it holds of
//            it (its first PiecewiseText::kShownBytes);
//   leave    another, small script chosen while the large one is shown,
//            until its view is filled;
//   raw JSON the JSON sheet of a 19 MB object until its view shows the same,
//            and of the large script (its text one line of 20 MB);
//   copy     all that each sheet's view shows selected and copied;
//   close    the window closed while the script's description runs;
// each the window's longest main-thread task (target under 50 ms).
// The process runs with the app's heap settings (AppModel::useHeapSettings).
// The loop drains posted tasks and fires timers on a steady clock, timing
// every task; the views' derived values are computed after each change, as a
// window would.
//
//   explorer_bench [--computers N] [--others N] [--large MB] [--root FOLDER]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <orlim/clock.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/json.hpp>

#include "bench_support.hpp"
#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/reading/backup_reader.hpp"
#include "veltocore/reading/search_hit.hpp"
#include "veltomodel/app_model.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/explorer_column.hpp"
#include "veltomodel/explorer_model.hpp"
#include "veltomodel/explorer_sidebar.hpp"
#include "veltomodel/main_thread.hpp"

#include "bench_main_thread.hpp"
#include "bench_verdicts.hpp"

#ifdef VELTO_BENCH_WINDOW
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QTimer>

#include "bench_qt_loop.hpp"
#include "explorer_content.hpp"
#include "object_detail_pane.hpp"
#include "piecewise_text.hpp"
#include "qt_main_thread.hpp"
#include "raw_json_sheet.hpp"
#include "recording_file_opener.hpp"
#include "ui_environment.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;
using velto::bench::LoopMainThread;
using velto::bench::TaskTimes;
using velto::bench::millisecondsSince;
using velto::bench::secondsSince;
using orlim::Json;

constexpr const char* kBackupID = "2025-03-02T100000Z";
constexpr const char* kSlug = "bench.example";
constexpr const char* kLocale = "en_US";

Json computer(int n) {
    Json apps = Json::array();
    for (int i = 0; i < 6; ++i) {
        apps.push_back({{"name", "Application " + std::to_string((n + i) % 400) + ".app"},
                        {"version", std::to_string(i) + ".2." + std::to_string(n % 7)}});
    }
    return {{"general",
             {{"name", "Mac-" + std::to_string(100000 + n)},
              {"serialNumber", "C02X" + std::to_string(n)},
              {"managed", n % 2 == 0},
              {"site", {{"id", 1}, {"name", "Main"}}}}},
            {"hardware", {{"model", n % 3 ? "MacBook Pro" : "Mac mini"}, {"osVersion", "14." + std::to_string(n % 6)}}},
            {"notes", n % 500 == 0 ? "kiosk harbour-needle" : "office"},
            {"applications", apps}};
}

Json other(const std::string& section, int n) {
    return {{"general", {{"id", n}, {"name", section + " " + std::to_string(n)}, {"enabled", n % 2 == 0}}},
            {"scope", {{"all_computers", n % 5 == 0}, {"computer_groups", Json::array({{{"id", n % 50}}})}}},
            {"notes", n % 250 == 0 ? "harbour-needle" : "plain"}};
}

velto::SectionSummary writeSection(const velto::ObjectStore& store, const fs::path& folder, const std::string& id,
                                   const std::string& title, int count, const std::function<Json(int)>& make,
                                   const std::optional<velto::BackupCipher>& cipher) {
    velto::SectionIndex index;
    index.sectionID = id;
    index.title = title;
    for (int n = 0; n < count; ++n) {
        velto::IndexItem item;
        item.id = std::to_string(n + 1);
        const Json value = make(n);
        item.name = value["general"]["name"].get<std::string>();
        item.objects = {{"pro", store.putObject(value.dump())}};
        index.items.push_back(std::move(item));
    }
    velto::BackupRepository::writeIndex(index, folder / "sections" / (id + ".json"), cipher);
    velto::SectionSummary summary;
    summary.id = id;
    summary.title = title;
    summary.index = "sections/" + id + ".json";
    summary.counts.total = count;
    summary.counts.new_ = count;
    return summary;
}

void makeInstance(const fs::path& instance, int computers, int others,
                  const std::optional<velto::BackupCipher>& cipher) {
    const velto::ObjectStore store(instance, std::nullopt, cipher);
    const fs::path folder = instance / "backups" / kBackupID;
    velto::BackupManifest manifest;
    manifest.formatVersion = cipher ? velto::BackupFormat::encryptedFormatVersion : velto::BackupFormat::formatVersion;
    manifest.backupID = kBackupID;
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = kSlug;
    manifest.veltoVersion = "bench";
    manifest.startedAt = *velto::BackupFormat::dateFromBackupID(kBackupID);
    manifest.finishedAt = manifest.startedAt;
    if (cipher) manifest.encryption = velto::BackupManifest::EncryptionRef{};
    manifest.sections.push_back(
        writeSection(store, folder, "computers", "Computers", computers, computer, cipher));
    const int policies = others / 2;
    const int scripts = others / 5;
    const int groups = others - policies - scripts;
    manifest.sections.push_back(writeSection(
        store, folder, "policies", "Policies", policies, [](int n) { return other("Policy", n); }, cipher));
    manifest.sections.push_back(writeSection(
        store, folder, "scripts", "Scripts", scripts, [](int n) { return other("Script", n); }, cipher));
    manifest.sections.push_back(writeSection(
        store, folder, "computerGroups", "Computer Groups", groups, [](int n) { return other("Group", n); }, cipher));
    velto::BackupRepository::flushIndexes(folder);
    manifest.writeTo(folder);
    velto::BackupRepository(instance).packLooseObjects();
}

struct Figures {
    double openSeconds = 0;
    double openLongestMs = 0;
    double typingLongestMs = 0;
    double typingToRowsMs = 0;
    std::size_t nameRows = 0;
    double contentsSeconds = 0;
    double contentsLongestMs = 0;
    std::size_t contentRows = 0;
};

// What a window reads after every change of the list.
void deriveViews(const velto::ExplorerModel& model) {
    const velto::ExplorerColumn column = velto::ExplorerColumn::of(model);
    (void)column;
    (void)model.sectionFilterTitle();
    (void)velto::ExplorerSidebar::of(model.reader.get().get());
}

Figures drive(const fs::path& root) {
    Figures figures;
    TaskTimes times;
    LoopMainThread loop(times);
    velto::ExplorerModel::Environment environment(loop);
    environment.locale = kLocale;
    velto::ExplorerModel model(velto::ExplorerTarget{root.string(), kSlug, kBackupID, std::nullopt}, environment);
    model.rows.observe([&](const auto&) { deriveViews(model); });
    model.loading.observe([&](bool) { deriveViews(model); });

    // The sidebar's section is chosen before the backup is there, as a
    // restored window would.
    auto start = Clock::now();
    model.selectPane(velto::ExplorerPane::section("computers"));
    model.load();
    loop.runUntil([&] { return !model.rows.get()->empty(); });
    figures.openSeconds = secondsSince(start);
    figures.openLongestMs = times.longestMilliseconds();

    times = TaskTimes{};
    const std::string name = "Mac-11234";
    Clock::time_point lastKey;
    bool searched = false;
    const auto watch = model.rows.observe([&](const auto&) { searched = model.search.get() == name; });
    for (std::size_t i = 1; i <= name.size(); ++i) {
        loop.startTimer(std::chrono::milliseconds(80 * i), false, [&, i] {
            model.setSearch(name.substr(0, i));
            lastKey = Clock::now();
        });
    }
    loop.runUntil([&] { return searched; });
    model.rows.unobserve(watch);
    figures.typingToRowsMs = millisecondsSince(lastKey);
    figures.typingLongestMs = times.longestMilliseconds();
    figures.nameRows = model.rows.get()->size();

    times = TaskTimes{};
    model.setScope(velto::SearchScope::contents);
    model.setSearch("harbour-needle");
    start = Clock::now();
    bool started = false;
    loop.runUntil([&] {
        started = started || model.loading.get();
        return started && !model.loading.get();
    });
    figures.contentsSeconds = secondsSince(start) - velto::ExplorerModel::kContentsQuiet.count() / 1000.0;
    figures.contentsLongestMs = times.longestMilliseconds();
    figures.contentRows = model.rows.get()->size();
    model.waitForWork(std::chrono::seconds(60));
    return figures;
}

template <class Work>
double bestSeconds(int rounds, Work work) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

void report(const char* title, const fs::path& root, velto::bench::Verdicts& verdicts) {
    const velto::BackupRepository repository(root / kSlug);
    // The bare reader on this thread, cold (a fresh reader) and warm.
    const double bareOpen = bestSeconds(3, [&] {
        auto reader = velto::BackupReader::open(repository, kBackupID, kLocale);
        (void)reader->entries("computers");
    });
    const auto reader = *velto::BackupReader::open(repository, kBackupID, kLocale);
    const double bareName = bestSeconds(3, [&] { (void)reader.search("Mac-11234", 500); });

    // The model searches the contents first, with the process's text cache
    // cold, then again warm; the bare search after them is warm.
    const Figures figures = drive(root);
    const Figures again = drive(root);
    const double bareWarm = bestSeconds(3, [&] { (void)reader.searchContents("harbour-needle", 1000, {}, {}); });
    std::printf("%s\n", title);
    std::printf("  open to first computer rows %8.3f s   (bare open + list %.3f s, best of 3; target < 0.5 s): %s\n",
                figures.openSeconds, bareOpen, verdicts(figures.openSeconds < 0.5));
    std::printf("    longest main-thread task  %8.2f ms; opened again %.3f s\n", figures.openLongestMs,
                again.openSeconds);
    std::printf("  name typed key by key       %8.2f ms longest main-thread task (target < 50 ms): %s\n",
                figures.typingLongestMs, verdicts(figures.typingLongestMs < 50));
    std::printf("    last key to rows          %8.1f ms (quiet time %lld ms; bare search %.1f ms), %zu rows\n",
                figures.typingToRowsMs, static_cast<long long>(velto::ExplorerModel::kNamesQuiet.count()),
                bareName * 1000, figures.nameRows);
    std::printf("  content search              %8.2f ms longest main-thread task (target < 50 ms): %s\n",
                figures.contentsLongestMs, verdicts(figures.contentsLongestMs < 50));
    std::printf("    search after quiet time   %8.3f s cold, %.3f s warm (bare searchContents %.3f s warm), %zu rows\n",
                figures.contentsSeconds, again.contentsSeconds, bareWarm, figures.contentRows);
    std::printf("    longest task when warm    %8.2f ms\n", again.contentsLongestMs);
}

#ifdef VELTO_BENCH_WINDOW
// An instance with a script of `megabytes` MB and a small one in "scripts",
// and a computer of about `megabytes` - 1 MB of stored JSON in "computers".
void makeLargeInstance(const fs::path& instance, int megabytes, std::string& script, std::string& computerJSON) {
    const velto::ObjectStore store(instance, std::nullopt, std::nullopt);
    const fs::path folder = instance / "backups" / kBackupID;
    const auto size = static_cast<std::size_t>(megabytes) * 1'000'000;
    script = "#!/bin/sh\n";
    for (int line = 0; script.size() < size; ++line) {
        script += "echo \"step " + std::to_string(line) + " of a large maintenance script\"\n";
    }
    Json apps = Json::array();
    for (std::size_t estimate = 0; estimate + 1'000'000 < size;) {
        Json app = {{"name", "Application " + std::to_string(apps.size()) + ".app"},
                    {"version", std::to_string(apps.size() % 9) + ".2." + std::to_string(apps.size() % 7)}};
        estimate += app.dump().size() + 1;
        apps.push_back(std::move(app));
    }
    computerJSON =
        Json{{"general", {{"name", "Mac-large"}, {"serialNumber", "C02LARGE"}}}, {"applications", apps}}.dump();
    const Json scriptObject = {{"id", "1"}, {"name", "Large script"}, {"categoryName", "Maintenance"},
                               {"priority", "AFTER"}, {"scriptContents", script}};
    const Json smallScript = {{"id", "2"}, {"name", "Small script"}, {"categoryName", "Maintenance"},
                              {"priority", "AFTER"}, {"scriptContents", "#!/bin/sh\necho small\n"}};

    velto::BackupManifest manifest;
    manifest.formatVersion = velto::BackupFormat::formatVersion;
    manifest.backupID = kBackupID;
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = kSlug;
    manifest.veltoVersion = "bench";
    manifest.startedAt = *velto::BackupFormat::dateFromBackupID(kBackupID);
    manifest.finishedAt = manifest.startedAt;
    using Objects = std::vector<std::pair<std::string, std::string>>;  // names and stored JSON
    for (const auto& [id, title, objects] :
         {std::tuple{"scripts", "Scripts",
                     Objects{{"Large script", scriptObject.dump()}, {"Small script", smallScript.dump()}}},
          std::tuple{"computers", "Computers", Objects{{"Mac-large", computerJSON}}}}) {
        velto::SectionIndex index;
        index.sectionID = id;
        index.title = title;
        for (const auto& [name, json] : objects) {
            velto::IndexItem item;
            item.id = std::to_string(index.items.size() + 1);
            item.name = name;
            item.objects = {{"pro", store.putObject(json)}};
            index.items.push_back(std::move(item));
        }
        velto::BackupRepository::writeIndex(index, folder / "sections" / (std::string(id) + ".json"), std::nullopt);
        velto::SectionSummary summary;
        summary.id = id;
        summary.title = title;
        summary.index = "sections/" + std::string(id) + ".json";
        summary.counts.total = static_cast<int>(objects.size());
        summary.counts.new_ = summary.counts.total;
        manifest.sections.push_back(summary);
    }
    velto::BackupRepository::flushIndexes(folder);
    manifest.writeTo(folder);
}

// A raw JSON sheet filled, then all it shows copied.
struct RawFigures {
    double longestMs = 0, seconds = 0;
    std::size_t shownBytes = 0, lines = 0;  // characters and lines in the view
    double copyLongestMs = 0;
    std::size_t copiedBytes = 0;
};

struct LargeFigures {
    double selectLongestMs = 0, selectSeconds = 0;
    double leaveLongestMs = 0, leaveSeconds = 0;
    RawFigures raw, rawLongLine;
    double closeLongestMs = 0;
    double bareDescribeSeconds = 0, bareRawSeconds = 0;
    std::size_t selectShownBytes = 0;  // characters in the view
};

// The selected row's detail pane, found as the tests find it; none before a row is chosen.
velto::ui::ObjectDetailPane* detailPane(const velto::ui::ExplorerContent& content) {
    return content.findChild<velto::ui::ObjectDetailPane*>("objectDetailPane");
}

// The Explorer's window on `root`, showing `section` (of `rows` rows) with its first row chosen.
std::unique_ptr<velto::ui::ExplorerContent> openOnRow(const fs::path& root, velto::MainThread& main,
                                                      velto::ui::ExplorerContent::Services services,
                                                      const char* section, std::size_t rows,
                                                      velto::bench::TaskTimes* times) {
    auto content = std::make_unique<velto::ui::ExplorerContent>(
        velto::ExplorerTarget{root.string(), kSlug, kBackupID, std::nullopt}, main, std::move(services));
    content->resize(1180, 760);
    content->show();
    velto::bench::runQtUntil([&] { return content->model().reader.get() != nullptr; });
    content->choosePane(velto::ExplorerPane::section(section));
    velto::bench::runQtUntil([&] { return !content->model().loading.get() && content->model().visibleCount() == rows; });
    auto* application = static_cast<velto::bench::TimedApplication*>(QCoreApplication::instance());
    application->times = times;
    // Chosen in a turn of the loop of its own, as a click would be.
    QTimer::singleShot(0, content.get(), [list = content->findChild<QListView*>("entryList")] {
        list->setCurrentIndex(list->model()->index(0, 0));
    });
    return content;
}

LargeFigures driveLarge(const fs::path& root) {
    LargeFigures figures;
    auto* application = static_cast<velto::bench::TimedApplication*>(QCoreApplication::instance());
    velto::testing::UiEnvironment environment;
    velto::ui::QtMainThread main;
    velto::ui::ExplorerContent::Services services;
    services.model = &environment.model();
    services.opener = std::make_shared<velto::testing::RecordingFileOpener>();
    services.locale = kLocale;
    services.timeZone = "UTC";
    // The view was handed its text and holds all it shows of it.
    const auto filled = [](const QPlainTextEdit* body) {
        return body && velto::ui::PiecewiseText::isComplete(body) && body->document()->characterCount() > 1;
    };

    {
        TaskTimes times;
        const auto start = Clock::now();
        auto content = openOnRow(root, main, services, "scripts", 2, &times);
        // The pane of the row `name`, loaded, its view filled.
        const auto shows = [&](const char* name) {
            const auto* pane = detailPane(*content);
            return pane && pane->entry().item.name == name && pane->isLoaded() &&
                   filled(pane->findChild<QPlainTextEdit*>("detailTextBody"));
        };
        velto::bench::runQtUntil([&] { return shows("Large script"); });
        figures.selectShownBytes = static_cast<std::size_t>(
            detailPane(*content)->findChild<QPlainTextEdit*>("detailTextBody")->document()->characterCount());
        figures.selectSeconds = secondsSince(start);
        figures.selectLongestMs = times.longestMilliseconds();

        // Another script chosen while the large one is shown, as a click would.
        TaskTimes leaving;
        application->times = &leaving;
        const auto left = Clock::now();
        QTimer::singleShot(0, content.get(), [list = content->findChild<QListView*>("entryList")] {
            list->setCurrentIndex(list->model()->index(1, 0));
        });
        velto::bench::runQtUntil([&] { return shows("Small script"); });
        figures.leaveSeconds = secondsSince(left);
        figures.leaveLongestMs = leaving.longestMilliseconds();
        application->times = nullptr;
    }
    // The JSON sheet of the first row of `section`, then all its view shows copied.
    const auto rawJSON = [&](const char* section, std::size_t rows, RawFigures& raw) {
        auto content = openOnRow(root, main, services, section, rows, nullptr);
        velto::bench::runQtUntil([&] { return detailPane(*content) && detailPane(*content)->isLoaded(); });
        TaskTimes times;
        application->times = &times;
        const auto start = Clock::now();
        velto::ui::ObjectDetailPane* pane = detailPane(*content);
        QTimer::singleShot(0, pane, [pane] { pane->showJSON(); });
        QPlainTextEdit* body = nullptr;
        velto::bench::runQtUntil([&] {
            auto* sheet = pane->findChild<velto::ui::RawJsonSheet*>("rawJsonSheet");
            body = sheet ? sheet->findChild<QPlainTextEdit*>("rawJsonBody") : nullptr;
            return sheet && sheet->model().text.get() && filled(body);
        });
        raw.shownBytes = static_cast<std::size_t>(body->document()->characterCount());
        raw.lines = static_cast<std::size_t>(body->blockCount());
        raw.seconds = secondsSince(start);
        raw.longestMs = times.longestMilliseconds();

        TaskTimes copying;
        application->times = &copying;
        bool copied = false;
        QTimer::singleShot(0, body, [&] {
            body->selectAll();
            body->copy();
            copied = true;
        });
        velto::bench::runQtUntil([&] { return copied; });
        raw.copyLongestMs = copying.longestMilliseconds();
        raw.copiedBytes = static_cast<std::size_t>(QGuiApplication::clipboard()->text().toUtf8().size());
        application->times = nullptr;
    };
    rawJSON("computers", 1, figures.raw);
    rawJSON("scripts", 2, figures.rawLongLine);
    {
        TaskTimes times;
        auto content = openOnRow(root, main, services, "scripts", 2, &times);
        velto::bench::runQtUntil([&] { return detailPane(*content) != nullptr; });
        // Closed while the description runs: the window goes in one task.
        bool closed = false;
        QTimer::singleShot(0, [&] {
            content.reset();
            closed = true;
        });
        velto::bench::runQtUntil([&] { return closed; });
        figures.closeLongestMs = times.longestMilliseconds();
        application->times = nullptr;
    }

    const velto::BackupRepository repository(root / kSlug);
    const auto reader = *velto::BackupReader::open(repository, kBackupID, kLocale);
    figures.bareDescribeSeconds = bestSeconds(1, [&] { (void)reader.describe(reader.entries("scripts").front()); });
    figures.bareRawSeconds = bestSeconds(1, [&] {
        (void)reader.rawJSON(reader.entries("computers").front().item.objects.at("pro"));
    });
    return figures;
}

void reportLarge(const fs::path& root, int megabytes, velto::bench::Verdicts& verdicts) {
    std::string script;
    std::string objectJSON;
    makeLargeInstance(root / kSlug, megabytes, script, objectJSON);
    ::sync();
    const LargeFigures f = driveLarge(root);
    std::printf("large objects (a %.1f MB script, a %.1f MB computer; views show %.1f MB at most), Explorer window\n",
                script.size() / 1e6, objectJSON.size() / 1e6, velto::ui::PiecewiseText::kShownBytes / 1e6);
    std::printf("  select the script           %8.2f ms longest main-thread task (target < 50 ms): %s\n",
                f.selectLongestMs, verdicts(f.selectLongestMs < 50));
    std::printf("    until its view is filled  %8.3f s, %.2f M characters in it (bare describe on one thread %.3f s)\n",
                f.selectSeconds, f.selectShownBytes / 1e6, f.bareDescribeSeconds);
    std::printf("  another script chosen       %8.2f ms longest main-thread task (target < 50 ms): %s\n",
                f.leaveLongestMs, verdicts(f.leaveLongestMs < 50));
    std::printf("    until its view is filled  %8.3f s\n", f.leaveSeconds);
    for (const auto& [title, raw] : {std::pair{"raw JSON of the computer  ", &f.raw},
                                     std::pair{"raw JSON of the script    ", &f.rawLongLine}}) {
        std::printf("  %s  %8.2f ms longest main-thread task (target < 50 ms): %s\n", title, raw->longestMs,
                    verdicts(raw->longestMs < 50));
        std::printf("    until its view is filled  %8.3f s, %.2f M characters in %zu lines\n", raw->seconds,
                    raw->shownBytes / 1e6, raw->lines);
        std::printf("    all it shows copied       %8.2f ms longest main-thread task (target < 50 ms): %s, %.2f MB\n",
                    raw->copyLongestMs, verdicts(raw->copyLongestMs < 50), raw->copiedBytes / 1e6);
    }
    std::printf("    bare rawJSON of the computer on one thread %.3f s\n", f.bareRawSeconds);
    std::printf("  close while describing      %8.2f ms longest main-thread task (target < 50 ms): %s\n",
                f.closeLongestMs, verdicts(f.closeLongestMs < 50));
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before any thread: the heap behaves as in the app.
    velto::AppModel::useHeapSettings();
    velto::bench::warnIfUnoptimised();
    const int computers = velto::bench::intArgument(argc, argv, "--computers", 20000);
    const int others = velto::bench::intArgument(argc, argv, "--others", 5000);
    const int large = velto::bench::intArgument(argc, argv, "--large", 20);
    const fs::path root = velto::bench::rootArgument(argc, argv, "explorer_bench");
    std::printf("explorer_bench: %d computers, %d other objects, large objects of %d MB, with the app's heap settings\n",
                computers, others, large);
    velto::bench::Verdicts verdicts;

    if (computers > 0) {
        makeInstance(root / "plain" / kSlug, computers, others, std::nullopt);
        velto::InMemoryKeyProvider keys(std::vector{orlim::P256PrivateKey::generate()});
        const velto::BackupCipher cipher =
            velto::BackupEncryption::prepare(root / "sealed" / kSlug, keys, std::nullopt);
        makeInstance(root / "sealed" / kSlug, computers, others, cipher);
        // The folders' writes reach the disk before anything is timed.
        ::sync();
        report("plain", root / "plain", verdicts);
        report("sealed", root / "sealed", verdicts);
    }
    if (large > 1) {
#ifdef VELTO_BENCH_WINDOW
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        velto::bench::TimedApplication application(qtArgc, argv);
        reportLarge(root / "large", large, verdicts);
#else
        std::printf("large objects: built without the app's views (Qt 6 Widgets), not measured\n");
#endif
    }
    std::printf("peak memory %.0f MB\n", velto::bench::peakMegabytes());
    // The window closed while describing may have left its job running.
    velto::BackgroundJobs::endOrphans();
    fs::remove_all(root);
    verdicts.printSummary("explorer_bench");
    return 0;
}
