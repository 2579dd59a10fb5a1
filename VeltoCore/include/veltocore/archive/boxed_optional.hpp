// An optional value kept on the heap: one pointer wide when empty, for a
// large member that most values of its type leave empty (an index item's
// package file). Copies are deep; a plain value, not thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace velto {

template <class T>
class BoxedOptional {
public:
    BoxedOptional() = default;
    BoxedOptional(std::nullopt_t) {}
    BoxedOptional(const T& value) : m_value(std::make_unique<T>(value)) {}
    BoxedOptional(T&& value) : m_value(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(const std::optional<T>& value) {
        if (value) m_value = std::make_unique<T>(*value);
    }
    BoxedOptional(std::optional<T>&& value) {
        if (value) m_value = std::make_unique<T>(std::move(*value));
    }
    BoxedOptional(const BoxedOptional& other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other) m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) {
        m_value.reset();
        return *this;
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Like std::optional, reading an empty one is undefined.
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }

    template <class... Args>
    T& emplace(Args&&... args) {
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }
    void reset() { m_value.reset(); }

    // A copy, for callers that take a std::optional.
    std::optional<T> optional() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }
    operator std::optional<T>() const { return optional(); }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        if (!a.m_value || !b.m_value) return !a.m_value && !b.m_value;
        return *a.m_value == *b.m_value;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) { return !a.m_value; }
    friend bool operator==(const BoxedOptional& a, const T& b) { return a.m_value && *a.m_value == b; }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        if (!a.m_value || !b) return !a.m_value && !b;
        return *a.m_value == *b;
    }

private:
    std::unique_ptr<T> m_value;
};

}  // namespace velto
