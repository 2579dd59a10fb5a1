/*
 * Prefixes the message of an error that escapes a section with the section's title, while keeping
 * the error's exact dynamic type. Renamed<E> copies the original E and overrides only what(), so
 * callers still catch and inspect it as E. endsTheRun tells a refusal of the instance folder apart
 * from other failures, so the callers can stop the run instead of recording an item error.
 */
#include "engine/section_failure.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/crypto_error.hpp>
#include <orlim/json.hpp>

#include <orlim/file_io.hpp>

#include "veltocore/archive/backup_encryption_error.hpp"

namespace velto {

namespace {

// The error as it was, with another message.
template <class E>
class Renamed final : public E {
public:
    // The base is copy-constructed from the original, so code, paths and kind carry over. Only the
    // message string is new.
    Renamed(const E& error, std::string message) : E(error), m_message(std::move(message)) {}
    // Returns the prefixed text in place of the base's message.
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Only an error of exactly type E is copied: a type derived from it would be
// cut down to E and lose what tells it apart.
template <class E>
void rethrowRenamedIfExactly(const std::exception& error, const std::string& prefix) {
    // typeid compares dynamic types. A subclass of E therefore fails the test and is left for the
    // final plain rethrow.
    if (typeid(error) == typeid(E)) {
        const E& exact = static_cast<const E&>(error);
        // The thrown object is catchable as E and reads, for example, "Section Policies: <original
        // message>".
        throw Renamed<E>(exact, prefix + exact.what());
    }
}

}  // namespace

bool endsTheRun(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error& refused) {
        // Only filesystem errors whose code belongs to orlim's file-io category end the run. A
        // filesystem_error with any other category returns false.
        return refused.code().category() == orlim::fileio::fileIoCategory();
    } catch (...) {
        return false;
    }
}

void rethrowInSection(std::string_view title) {
    const std::string prefix = "Section " + std::string(title) + ": ";
    try {
        // Re-raises the exception currently being handled. With none active, the language calls
        // std::terminate.
        throw;
    } catch (const orlim::Cancelled&) {
        // Cancellation passes through untouched, so callers can still match it as
        // orlim::Cancelled.
        throw;
    } catch (const std::exception& error) {
        // Each check matches one exact type and throws on success. At most one of these lines can
        // throw the renamed copy.
        rethrowRenamedIfExactly<std::filesystem::filesystem_error>(error, prefix);
        rethrowRenamedIfExactly<std::system_error>(error, prefix);
        rethrowRenamedIfExactly<BackupEncryptionError>(error, prefix);
        rethrowRenamedIfExactly<orlim::CryptoError>(error, prefix);
        rethrowRenamedIfExactly<orlim::JsonError>(error, prefix);
        rethrowRenamedIfExactly<std::runtime_error>(error, prefix);
        rethrowRenamedIfExactly<std::invalid_argument>(error, prefix);
        rethrowRenamedIfExactly<std::out_of_range>(error, prefix);
        rethrowRenamedIfExactly<std::logic_error>(error, prefix);
        // Any other type, including subclasses of the listed ones, is rethrown unchanged without
        // the prefix.
        throw;
    }
}

}  // namespace velto
