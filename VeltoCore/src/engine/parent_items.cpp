/*
 * Packs a section's index items into one string of binary records, one per item. m_starts holds
 * each record's offset and m_byID the item positions ordered by id. Items go in through add, from
 * of or load, and finish then sorts the lookup once. at and find decode a record through Cursor
 * into views of the buffer. Lengths are 32-bit values copied with memcpy in host byte order, the
 * same way Cursor reads them back.
 */
#include "engine/parent_items.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <orlim/json.hpp>

#include "archive/index_reader.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace {

// A record: flags, then length-prefixed texts: id, [name], [marker],
// [file SHA-256], the number of objects and each variant and name. An
// object name of 64 hexadecimal digits is its 32 bytes after the length
// kBinaryName; any other (a simulation's "unread:…") is a text.
enum Flag : unsigned char { kName = 1, kMarker = 2, kFile = 4, kFileSha = 8 };
// The largest 32-bit value is reserved as the binary-name marker; putLength refuses any length
// this large, so a text length can never be mistaken for it.
constexpr std::uint32_t kBinaryName = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kBinarySize = 32;
constexpr char kHexDigits[] = "0123456789abcdef";

// Relies on the name having passed isObjectName: '7' gives 7, 'a' gives 10.
int hexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

void putLength(std::string& out, std::size_t length) {
    // Throws length_error for 4294967295 bytes or more.
    if (length >= kBinaryName) throw std::length_error("index text too long");
    const auto n = static_cast<std::uint32_t>(length);
    char raw[sizeof n];
    std::memcpy(raw, &n, sizeof n);
    out.append(raw, sizeof n);
}

void putText(std::string& out, std::string_view text) {
    putLength(out, text.size());
    out.append(text);
}

void putName(std::string& out, std::string_view name) {
    if (!BackupFormat::isObjectName(name)) {
        putText(out, name);
        return;
    }
    char raw[sizeof kBinaryName];
    std::memcpy(raw, &kBinaryName, sizeof kBinaryName);
    out.append(raw, sizeof raw);
    // Each pair of digits becomes one byte ("3f" gives 0x3f), so 64 digits give the 32 bytes
    // name() reads back.
    for (std::size_t i = 0; i < name.size(); i += 2) {
        out.push_back(static_cast<char>(hexValue(name[i]) << 4 | hexValue(name[i + 1])));
    }
}

// Reads a record forward from an offset without bounds checks; it depends on the bytes having been
// laid out by add in the same order.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t at) : m_bytes(bytes), m_at(at) {}
    unsigned char flags() { return static_cast<unsigned char>(m_bytes[m_at++]); }
    std::uint32_t length() {
        std::uint32_t n;
        std::memcpy(&n, m_bytes.data() + m_at, sizeof n);
        m_at += sizeof n;
        return n;
    }
    std::string_view text() {
        const std::uint32_t n = length();
        const std::string_view t = m_bytes.substr(m_at, n);
        m_at += n;
        return t;
    }
    std::string name() {
        const std::uint32_t n = length();
        if (n != kBinaryName) {
            std::string t(m_bytes.substr(m_at, n));
            m_at += n;
            return t;
        }
        // Rebuilds lowercase hex, two digits per byte: 0x3f gives "3f".
        std::string hex(2 * kBinarySize, '0');
        for (std::size_t i = 0; i < kBinarySize; ++i) {
            const auto byte = static_cast<unsigned char>(m_bytes[m_at + i]);
            hex[2 * i] = kHexDigits[byte >> 4];
            hex[2 * i + 1] = kHexDigits[byte & 0xF];
        }
        m_at += kBinarySize;
        return hex;
    }

private:
    std::string_view m_bytes;
    std::size_t m_at;
};

}  // namespace

bool ParentItems::Item::hasObject(std::string_view variant) const {
    return std::any_of(objects.begin(), objects.end(), [&](const auto& o) { return o.first == variant; });
}

IndexItem ParentItems::Item::toIndexItem() const {
    IndexItem item;
    item.id = std::string(id);
    if (name) item.name = std::string(*name);
    if (marker) item.marker = std::string(*marker);
    // The objects come out in map order, so each insertion lands at the end and the end hint is
    // always correct.
    for (const auto& [variant, object] : objects) item.objects.emplace_hint(item.objects.end(), variant, object);
    return item;
}

ParentItems ParentItems::of(const std::vector<IndexItem>& items) {
    ParentItems parent;
    for (const IndexItem& item : items) parent.add(item);
    parent.finish();
    return parent;
}

ParentItems ParentItems::load(const std::filesystem::path& backupFolder, std::string_view section,
                              const BackupRepository::CipherSupplier& cipher) {
    ParentItems parent;
    try {
        // Whenever IndexReader calls its first callback, the items gathered so far are dropped and
        // collecting starts again.
        BackupRepository::withIndexBytes(backupFolder, section, cipher, [&parent](std::string_view bytes) {
            IndexReader::forEachItem(
                bytes, [&parent] { parent = ParentItems(); }, [&parent](IndexItem&& item) { parent.add(item); });
        });
    } catch (const orlim::JsonError&) {
        // An index that does not decode counts as no items; other exceptions pass to the caller.
        return {};
    }
    // finish runs only after a successful read, so the lookup is never sorted for a half-built
    // set.
    parent.finish();
    return parent;
}

void ParentItems::add(const IndexItem& item) {
    // Positions are kept as 32-bit values in m_byID, which caps the number of items.
    if (m_starts.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("index too long");
    m_starts.push_back(m_bytes.size());
    // kFile is set even when the file has no SHA-256, so at() can report hasFile with fileSha256
    // absent.
    const std::optional<std::string>* sha = item.file ? &item.file->sha256 : nullptr;
    unsigned char flags = 0;
    if (item.name) flags |= kName;
    if (item.marker) flags |= kMarker;
    if (item.file) flags |= kFile;
    if (sha && *sha) flags |= kFileSha;
    // The flags byte comes first and the texts follow in a fixed order that at() must read back
    // identically.
    m_bytes.push_back(static_cast<char>(flags));
    putText(m_bytes, item.id);
    if (item.name) putText(m_bytes, *item.name);
    if (item.marker) putText(m_bytes, *item.marker);
    if (sha && *sha) putText(m_bytes, **sha);
    putLength(m_bytes, item.objects.size());
    for (const auto& [variant, name] : item.objects) {
        putText(m_bytes, variant);
        putName(m_bytes, name);
    }
}

void ParentItems::finish() {
    m_bytes.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_byID.resize(m_starts.size());
    // Positions start in index order and stable_sort keeps that order among equal ids. For ids b,
    // a, b this gives 1, 0, 2, so find returns the earliest duplicate.
    for (std::size_t i = 0; i < m_byID.size(); ++i) m_byID[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(m_byID.begin(), m_byID.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return idAt(a) < idAt(b); });
}

std::string_view ParentItems::idAt(std::size_t i) const {
    Cursor cursor(m_bytes, m_starts[i]);
    cursor.flags();
    return cursor.text();
}

ParentItems::Item ParentItems::at(std::size_t i) const {
    // m_starts.at throws out_of_range for a position past size().
    Cursor cursor(m_bytes, m_starts.at(i));
    const unsigned char flags = cursor.flags();
    Item item;
    item.id = cursor.text();
    if (flags & kName) item.name = cursor.text();
    if (flags & kMarker) item.marker = cursor.text();
    item.hasFile = (flags & kFile) != 0;
    if (flags & kFileSha) item.fileSha256 = cursor.text();
    const std::uint32_t count = cursor.length();
    item.objects.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::string_view variant = cursor.text();
        item.objects.emplace_back(variant, cursor.name());
    }
    return item;
}

std::optional<ParentItems::Item> ParentItems::find(std::string_view id) const {
    // Searches the positions by the id each one points to, comparing record ids against the wanted
    // text.
    const auto found = std::lower_bound(m_byID.begin(), m_byID.end(), id,
                                        [this](std::uint32_t i, std::string_view wanted) { return idAt(i) < wanted; });
    // lower_bound only gives the first position not below id; the equality test rejects a
    // neighbour with another id.
    if (found == m_byID.end() || idAt(*found) != id) return std::nullopt;
    return at(*found);
}

}  // namespace velto
