// The section's name in front of an error that ends a run inside it, with the
// error's type and payload kept.
#include "engine/section_failure.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <orlim/cancellation.hpp>

#include "veltocore/archive/backup_encryption_error.hpp"
#include "veltocore/archive/backup_engine_error.hpp"

namespace velto {
namespace {

// Throws `error` and hands it to rethrowInSection as a section would.
template <class E>
void failInSection(const E& error) {
    // Throwing and then calling from inside catch (...) gives rethrowInSection an exception
    // currently being handled, which is the only way it receives the error.
    try {
        throw error;
    } catch (...) {
        // It gets only the section name, so it must read the error from the exception being
        // handled. Each test expects an exception to come out of this call.
        rethrowInSection("Policies");
    }
}

// The rethrown error is still a filesystem_error. Its what() gains the "Section Policies: "
// prefix, while the error code and first path are carried over.
TEST(SectionFailureTest, AFileSystemErrorKeepsItsCodeAndPathsBehindTheSectionName) {
    const std::filesystem::filesystem_error original("cannot write", "/backups/a/sections/policies.json",
                                                     std::make_error_code(std::errc::no_space_on_device));
    try {
        failInSection(original);
        FAIL() << "no error";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(std::string(error.what()), "Section Policies: " + std::string(original.what()));
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_space_on_device));
        EXPECT_EQ(error.path1(), original.path1());
    }
}

// A typed error keeps its class. Equality with the original shows its kind and key list survive,
// and what() gains the same prefix.
TEST(SectionFailureTest, AnEncryptionErrorKeepsItsKindAndPayload) {
    const auto original = BackupEncryptionError::locked({"K1", "K2"});
    try {
        failInSection(original);
        FAIL() << "no error";
    } catch (const BackupEncryptionError& error) {
        EXPECT_EQ(std::string(error.what()), "Section Policies: " + std::string(original.what()));
        EXPECT_EQ(error, original);
    }
}

TEST(SectionFailureTest, APlainRuntimeErrorIsNamedToo) {
    try {
        failInSection(std::runtime_error("index could not be encoded"));
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Section Policies: index could not be encoded");
    }
}

// Cancellation comes through as orlim::Cancelled. A BackupEngineError comes back with its message
// and kind unchanged and no section prefix.
TEST(SectionFailureTest, CancellationAndTypesItCannotCopyPassUnchanged) {
    EXPECT_THROW(failInSection(orlim::Cancelled()), orlim::Cancelled);
    const auto engineError = BackupEngineError::cannotConnect("gone");
    try {
        failInSection(engineError);
        FAIL() << "no error";
    } catch (const BackupEngineError& error) {
        EXPECT_EQ(std::string(error.what()), engineError.what());
        EXPECT_EQ(error.kind(), BackupEngineError::Kind::cannotConnect);
    }
}

}  // namespace
}  // namespace velto
