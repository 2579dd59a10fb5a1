// Renders every registered screen into <folder>/<name>.png on whatever
// platform Qt runs on (the offscreen one in scripts/screenshots). With names
// after the folder, only the screens whose names contain one of them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <veltomodel/background_jobs.hpp>

#include "screenshot_registry.hpp"

namespace velto::screenshots {

// A function-local static, constructed on first call, so it exists whenever anything first adds to
// or reads it.
std::vector<Screen>& registry() {
    static std::vector<Screen> screens;
    return screens;
}

// Five rounds of processing events with a 20 ms wait each, at least about 100 ms, give layouts and
// queued updates time to finish.
void settleWidgets() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

}  // namespace velto::screenshots

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Velto");
    QApplication::setStyle("Fusion");
    // With no arguments the folder is "screenshots". For example, "shots explorer" writes to shots
    // and keeps only names containing "explorer"; std::min keeps the filter range empty when argc
    // is 1.
    const std::filesystem::path folder = argc > 1 ? argv[1] : "screenshots";
    std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
    std::filesystem::create_directories(folder);
    int failed = 0;
    int written = 0;
    for (const auto& screen : velto::screenshots::registry()) {
        if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& part) {
                return screen.name.find(part) != std::string::npos;
            })) {
            continue;
        }
        // Each screen gets a fresh environment, which is destroyed at the end of the iteration,
        // after its widgets.
        velto::testing::UiEnvironment environment;
        QWidget* widget = screen.build(environment);
        if (!widget) {
            std::fprintf(stderr, "screenshots: %s: nothing to capture\n", screen.name.c_str());
            ++failed;
            continue;
        }
        if (!widget->isVisible()) widget->show();
        velto::screenshots::settleWidgets();
        const std::filesystem::path file = folder / (screen.name + ".png");
        if (!widget->grab().save(QString::fromStdString(file.string()))) {
            std::fprintf(stderr, "screenshots: %s: cannot write %s\n", screen.name.c_str(), file.c_str());
            ++failed;
        } else {
            ++written;
        }
        // Climbs to the outermost window so a sheet's main window is deleted too, before the
        // environment the widgets use goes away.
        QWidget* top = widget->window();
        while (top->parentWidget()) top = top->parentWidget()->window();
        top->close();
        delete top;
        QCoreApplication::processEvents();
    }
    std::printf("screenshots: %d written to %s\n", written, folder.c_str());
    // Ends jobs left by closed windows before static objects are destroyed.
    velto::BackgroundJobs::endOrphans();
    return failed == 0 ? 0 : 1;
}
