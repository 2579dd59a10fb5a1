// Byte buffers for the crypto layer: Bytes owns, ByteView borrows any
// contiguous run of one-byte values (std::string, std::vector<std::uint8_t>,
// std::array, std::span, a C string). A ByteView is as thread-safe as the
// memory it points at.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orlim {

using Bytes = std::vector<std::uint8_t>;

template <class R>
concept ByteRange = !std::is_array_v<R> && std::ranges::contiguous_range<R> && std::ranges::sized_range<R> &&
                    (sizeof(std::ranges::range_value_t<R>) == 1) &&
                    std::is_trivially_copyable_v<std::ranges::range_value_t<R>>;

class ByteView {
public:
    constexpr ByteView() = default;
    ByteView(const void* data, std::size_t size)
        : m_data(static_cast<const std::uint8_t*>(data)), m_size(size) {}
    ByteView(const char* text) : ByteView(text, std::strlen(text)) {}  // NOLINT: implicit on purpose
    template <ByteRange R>
    ByteView(const R& range)  // NOLINT: implicit on purpose
        : ByteView(std::ranges::data(range), std::ranges::size(range)) {}

    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const std::uint8_t* begin() const { return m_data; }
    const std::uint8_t* end() const { return m_data + m_size; }
    std::uint8_t operator[](std::size_t i) const { return m_data[i]; }

    ByteView subview(std::size_t offset, std::size_t count = std::string_view::npos) const {
        if (offset > m_size) {
            offset = m_size;
        }
        if (count > m_size - offset) {
            count = m_size - offset;
        }
        return ByteView(m_data + offset, count);
    }
    Bytes bytes() const { return Bytes(begin(), end()); }
    std::string string() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }

    friend bool operator==(ByteView a, ByteView b) {
        return a.m_size == b.m_size && (a.m_size == 0 || std::memcmp(a.m_data, b.m_data, a.m_size) == 0);
    }

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// Compares in time independent of where the contents differ (for MACs and tags).
bool constantTimeEquals(ByteView a, ByteView b);

// Overwrites memory with zeros in a way the compiler cannot drop, for key
// material that is about to be released.
void secureWipe(void* data, std::size_t size);

}  // namespace orlim
