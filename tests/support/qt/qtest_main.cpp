// The main of a program holding several QtTest classes:
//   <program> <file name> [QtTest options]   runs one class, as QTEST_MAIN would
//   <program>                                runs every class, one after another,
//                                            in one application
// CTest starts one class per process, so no class sees another's leftovers.
#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qtest_registry.hpp"

namespace {

struct Entry {
    velto::testing::QtTestFactory factory;
    void (*initMain)();
    std::string file;
};

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> entries;
    return entries;
}

std::string stemOf(const char* file) {
    std::string name(file);
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (const auto dot = name.find('.'); dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

int run(const Entry& entry, int argc, char** argv) {
    const auto test = entry.factory();
    QTest::setMainSourcePath(entry.file.c_str());
    return QTest::qExec(test.get(), argc, argv);
}

}  // namespace

bool velto::testing::registerQtTest(const char* file, QtTestFactory factory, void (*initMain)()) {
    if (!registry().emplace(stemOf(file), Entry{factory, initMain, file}).second) {
        // Two files of one name: CTest could start only one of them.
        std::fprintf(stderr, "two QtTest classes registered as %s\n", stemOf(file).c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1][0] != '-') {
        const auto found = registry().find(argv[1]);
        if (found == registry().end()) {
            std::fprintf(stderr, "no QtTest class registered as %s; these are:\n", argv[1]);
            for (const auto& [name, entry] : registry()) {
                std::fprintf(stderr, "  %s\n", name.c_str());
            }
            return 2;
        }
        // The class's own name is not an option for QtTest.
        std::vector<char*> rest{argv[0]};
        rest.insert(rest.end(), argv + 2, argv + argc);
        rest.push_back(nullptr);
        int restCount = argc - 1;
        found->second.initMain();
        QApplication app(restCount, rest.data());
        app.setAttribute(Qt::AA_Use96Dpi, true);
        return run(found->second, restCount, rest.data());
    }
    for (const auto& [name, entry] : registry()) {
        entry.initMain();
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    for (const auto& [name, entry] : registry()) {
        std::printf("* %s\n", name.c_str());
        if (run(entry, argc, argv) != 0) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
