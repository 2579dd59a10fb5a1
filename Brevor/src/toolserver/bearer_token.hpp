// The secret a tool-server client must present, fresh for every start of the
// server: 256 random bits as 64 hexadecimal digits, handed to local clients in
// a file only this user can read. Immutable after creation; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brevor {

class BearerToken {
public:
    // Throws orlim::CryptoError when the random source fails.
    static BearerToken generate();
    explicit BearerToken(std::string text) : m_text(std::move(text)) {}

    const std::string& text() const { return m_text; }

    // Whether an Authorization value is "Bearer <this token>" (the scheme in
    // any letter case); the token is compared in constant time.
    bool acceptsAuthorization(std::string_view value) const;

    // Writes the token to `file` with mode 0600, replacing it atomically. The
    // folder is created 0700 when missing and must otherwise be a real folder
    // of this user that nobody else can reach. Throws std::system_error or
    // std::runtime_error naming the path.
    void writeFile(const std::filesystem::path& file) const;

private:
    std::string m_text;
};

}  // namespace brevor
