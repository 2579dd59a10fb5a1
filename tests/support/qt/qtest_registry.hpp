// Lets the QtTest classes of one library share a program: each test file
// registers its class under its file name with VELTO_QTEST_MAIN, and the
// program's main runs the class named on its command line. Registration runs
// during static initialisation, before main; nothing here is thread-safe.
#pragma once

#include <QObject>

#include <memory>

namespace velto::testing {

using QtTestFactory = std::unique_ptr<QObject> (*)();

// `file` is the registering source's __FILE__; its name without folders and
// extension ("instance_page_test") is what the command line names.
bool registerQtTest(const char* file, QtTestFactory factory, void (*initMain)());

}  // namespace velto::testing

// In place of QTEST_MAIN(TestClass), as the last lines of a QtTest file.
#define VELTO_QTEST_MAIN(TestClass)                                                                      \
    namespace {                                                                                          \
    [[maybe_unused]] const bool kVeltoQtTestRegistered##TestClass = ::velto::testing::registerQtTest(   \
        __FILE__, []() -> std::unique_ptr<QObject> { return std::make_unique<TestClass>(); },           \
        &QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestClass>);                                \
    }
