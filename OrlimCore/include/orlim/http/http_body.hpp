// The body of an HTTP request: none, bytes in memory, a file streamed from
// disk, or bytes pulled from a callback. The size is always known up front, so
// the request carries a Content-Length. A plain value; a stream body's reader
// is called on the sending thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace orlim {

class HttpBody {
public:
    // Fills up to `capacity` bytes and returns how many it wrote; returning
    // fewer than the bytes still due before the announced size is reached
    // ends the transfer with a transport error. May throw; the exception
    // reaches the caller of the send after the transfer is torn down.
    using Reader = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    struct Bytes {
        std::string data;
    };
    struct File {
        std::filesystem::path path;
    };
    struct Stream {
        std::uint64_t size = 0;
        Reader reader;
    };

    HttpBody() = default;  // no body
    static HttpBody bytes(std::string data);
    // The file is opened and measured when the request is sent, and read in
    // chunks; never held in memory.
    static HttpBody file(std::filesystem::path path);
    static HttpBody stream(std::uint64_t size, Reader reader);

    bool isNone() const { return std::holds_alternative<std::monostate>(m_source); }
    const std::variant<std::monostate, Bytes, File, Stream>& source() const { return m_source; }

private:
    std::variant<std::monostate, Bytes, File, Stream> m_source;
};

}  // namespace orlim
