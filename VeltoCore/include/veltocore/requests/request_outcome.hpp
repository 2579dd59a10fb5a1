// What a failed request means for the caller: try again, not permitted, not
// found, cancelled or fatal. The one place where retrying is decided from an
// error. A plain value; classify is safe from any thread.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace velto {

struct RequestOutcome {
    enum class Kind { retryable, notPermitted, notFound, cancelled, fatal };

    Kind kind = Kind::fatal;
    // For retryable: the server's Retry-After in seconds, when it sent one.
    std::optional<double> after;

    static RequestOutcome retryable(std::optional<double> after = std::nullopt) { return {Kind::retryable, after}; }
    static RequestOutcome notPermitted() { return {Kind::notPermitted, std::nullopt}; }
    static RequestOutcome notFound() { return {Kind::notFound, std::nullopt}; }
    static RequestOutcome cancelled() { return {Kind::cancelled, std::nullopt}; }
    static RequestOutcome fatal() { return {Kind::fatal, std::nullopt}; }

    bool isRetryable() const { return kind == Kind::retryable; }
    bool operator==(const RequestOutcome&) const = default;

    // Accepts any error, null included (fatal). Never throws.
    static RequestOutcome classify(const std::exception_ptr& error) noexcept;
};

// The user-facing text of an error: its message, or "unknown error" for an
// exception that carries none.
std::string errorDescription(const std::exception_ptr& error);

}  // namespace velto
