/*
 * Creates, parses, prints and hashes 16-byte UUIDs. random fills the bytes from getrandom, or from
 * /dev/urandom when the kernel lacks that call, and passes them to stamped, which sets the version
 * and variant bits. parse accepts only the hyphenated 36-character form, in either letter case,
 * and string prints that form in upper case.
 */
#include "orlim/uuid.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace orlim {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Positions of the hyphens in the 36-character form.
constexpr bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// /dev/urandom for kernels without getrandom(2).
void readUrandom(std::uint8_t* out, std::size_t size) {
    // O_CLOEXEC keeps the descriptor from passing to a program started by exec while the read is
    // under way.
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "opening /dev/urandom");
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 bytes ends the loop with EIO instead of spinning, and the descriptor is
        // closed before the throw.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "reading /dev/urandom");
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// getrandom may return fewer bytes than asked, so the loop carries on from where it stopped; EINTR
// retries.
void fillRandom(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(out + done, size - done, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // ENOSYS means the kernel lacks getrandom; only the bytes still missing are read from
        // /dev/urandom.
        if (n < 0 && errno == ENOSYS) {
            readUrandom(out + done, size - done);
            return;
        }
        if (n < 0) {
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes;
    fillRandom(bytes.data(), bytes.size());
    return stamped(bytes, 4);
}

Uuid Uuid::stamped(Bytes bytes, int version) {
    // The version goes in the high nibble of byte 6 and the variant bits 10 in the top of byte 8.
    // For version 4, a byte 6 of 0xAB becomes 0x4B and a byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | ((version & 0x0F) << 4));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Even nibbles fill the high half of each byte and odd ones the low half; bytes starts
        // zeroed, so OR builds each byte. No version or variant is checked.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::string() const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(kHexDigits[m_bytes[i] >> 4]);
        out.push_back(kHexDigits[m_bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace orlim

std::size_t std::hash<orlim::Uuid>::operator()(const orlim::Uuid& uuid) const noexcept {
    // The bytes are uniformly spread in random UUIDs; mixing two halves suffices.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        high = (high << 8) | uuid.bytes()[i];
        low = (low << 8) | uuid.bytes()[i + 8];
    }
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
