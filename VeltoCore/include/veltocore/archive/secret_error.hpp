// The error of the secret envelope and the organisation-key providers: one
// case, `crypto`, carrying a text; the user sees "Encrypted secret: " + text.
// Immutable; safe to share between threads.
#pragma once

#include <stdexcept>
#include <string>

namespace velto {

class SecretError : public std::runtime_error {
public:
    enum class Kind { crypto };

    static SecretError crypto(std::string text);

    Kind kind() const { return Kind::crypto; }
    const std::string& text() const { return m_text; }

    friend bool operator==(const SecretError& a, const SecretError& b) { return a.m_text == b.m_text; }

private:
    explicit SecretError(std::string text);
    std::string m_text;
};

}  // namespace velto
