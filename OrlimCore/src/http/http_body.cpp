/*
 * Builds an HttpBody whose m_source holds one of three sources: in-memory bytes, a file path, or a
 * reader together with its declared size.
 */
#include "orlim/http/http_body.hpp"

namespace orlim {

HttpBody HttpBody::bytes(std::string data) {
    HttpBody body;
    body.m_source = Bytes{std::move(data)};
    return body;
}

HttpBody HttpBody::file(std::filesystem::path path) {
    HttpBody body;
    body.m_source = File{std::move(path)};
    return body;
}

HttpBody HttpBody::stream(std::uint64_t size, Reader reader) {
    HttpBody body;
    body.m_source = Stream{size, std::move(reader)};
    return body;
}

}  // namespace orlim
