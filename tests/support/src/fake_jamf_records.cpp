/*
 * Generates the JSON body the fake server returns for each endpoint shape, building each body as a
 * string by concatenation. Each body is deterministic. It comes from an Rng seeded from the
 * instance's m_seed, a section or sub-label, the object id and usually its revision, so the same
 * inputs give the same bytes and a new revision changes the random fields. Device report dates
 * depend on a per-object marker instead of the revision. Package files depend only on the seed and
 * the id, and their hashes are computed over FakePackageRoutes::generatedBytes with the file's
 * seed, so listed hashes describe the downloaded content. Names come from name(), so a list entry
 * and a detail record for the same id agree.
 */
#include "fake_jamf_records.hpp"

#include <array>
#include <charconv>
#include <cstdio>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "testsupport/fake_package_routes.hpp"

namespace velto::testing {

namespace {

// Scrambles a 64-bit value by adding a fixed increment and then applying xor-shifts and
// multiplies. Nearby inputs give unrelated outputs.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Folds text into a 64-bit hash byte by byte, xor then multiply. Rng uses it to mix the section
// label into the seed.
std::uint64_t fnv(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ULL;
    return h;
}

// A stream of numbers fixed by the object it describes.
class Rng {
public:
    // Two splitmix results are xored: one from the seed and section text, one from the id and
    // revision. Changing any of these four inputs gives a different stream.
    Rng(std::uint64_t seed, std::string_view section, std::int64_t id, std::uint32_t revision)
        : m_state(splitmix(seed ^ fnv(section)) ^ splitmix(static_cast<std::uint64_t>(id) * 0x100000001ULL + revision)) {}

    std::uint64_t next() { return m_state = splitmix(m_state); }
    // The result is taken modulo n, so below(16) gives 0 to 15. n must not be zero.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // The coin is the low bit of the next value.
    bool coin() { return (next() & 1) != 0; }

    // Picks count words from the fixed list of 24 and joins them with single spaces. A count of 0
    // gives "".
    std::string words(int count) {
        static const std::array<const char*, 24> kWords = {
            "alpha",  "backup", "campus", "device", "engine",  "finance", "global", "harbor",
            "intake", "junior", "kiosk",  "laptop", "marketing", "north", "office", "pilot",
            "quartz", "remote", "staff",  "tablet", "update",  "vendor", "west",   "zone"};
        std::string out;
        for (int i = 0; i < count; ++i) {
            if (i) out += ' ';
            out += kWords[below(kWords.size())];
        }
        return out;
    }

    // Gives digits lowercase hex characters, one draw per character.
    std::string hex(int digits) {
        static const char* kDigits = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < digits; ++i) out += kDigits[below(16)];
        return out;
    }

private:
    std::uint64_t m_state;
};

std::string num(std::int64_t v) {
    return std::to_string(v);
}

// Days since 1970-01-01 to a civil date.
void civil(std::int64_t days, int& y, unsigned& m, unsigned& d) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400) + (m <= 2 ? 1 : 0);
}

// reportDate only passes times from 2024 on, so the quotient is the day and the remainder the time
// of day. For example, 1704067200+3907 gives "2024-01-01T01:05:07Z".
std::string isoDate(std::int64_t seconds) {
    int y = 0;
    unsigned m = 0, d = 0;
    civil(seconds / 86400, y, m, d);
    const std::int64_t s = seconds % 86400;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", y, m, d, static_cast<int>(s / 3600),
                  static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buffer;
}

// For example, (42, 6) gives "000042". Text already at least width long is returned unchanged.
std::string padded(std::int64_t id, int width) {
    std::string text = std::to_string(id);
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

std::string applications(Rng& rng, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        // One draw is used for both the name and the bundleId, so "App 17.app" pairs with
        // "com.example.app17".
        const auto app = rng.below(400);
        out += R"({"name":"App )" + num(static_cast<std::int64_t>(app)) + R"(.app","version":")" +
               num(static_cast<std::int64_t>(rng.below(20))) + "." + num(static_cast<std::int64_t>(rng.below(10))) +
               R"(","bundleId":"com.example.app)" + num(static_cast<std::int64_t>(app)) +
               R"(","sizeMegabytes":)" + num(static_cast<std::int64_t>(rng.below(900))) + "}";
    }
    return out + "]";
}

std::string extensionAttributes(Rng& rng, int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ',';
        // Definition ids and names run from 1 to count. Only the values are random.
        out += R"({"definitionId":")" + num(i + 1) + R"(","name":"EA )" + num(i + 1) + R"(","values":[")" +
               rng.words(2) + R"("]})";
    }
    return out + "]";
}

}  // namespace

// Only '"' and '\' are escaped. The text passed in here is generated words, names, URLs and
// hashes.
std::string FakeRecords::quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Computers give "Mac-000042", mobile devices give "iPad-000042", and every other section gives
// its section id plus the number, such as "users 42".
std::string FakeRecords::name(const FakeEndpoint& e, std::int64_t id) const {
    if (e.shape == FakeEndpoint::Shape::computers) return "Mac-" + padded(id, 6);
    if (e.shape == FakeEndpoint::Shape::mobileDevices) return "iPad-" + padded(id, 6);
    return e.section + " " + num(id);
}

// The id fills the last 12 hex digits, so 26 gives "00000000-0000-4000-8000-00000000001a".
std::string FakeRecords::blueprintID(std::int64_t id) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(id));
    return buffer;
}

// This reverses blueprintID. It requires the exact prefix and exactly 12 hex digits, which
// from_chars accepts in either case.
std::optional<std::int64_t> FakeRecords::parseBlueprintID(std::string_view text) {
    static constexpr std::string_view kPrefix = "00000000-0000-4000-8000-";
    if (!text.starts_with(kPrefix) || text.size() != kPrefix.size() + 12) return std::nullopt;
    std::int64_t value = 0;
    auto tail = text.substr(kPrefix.size());
    auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), value, 16);
    if (error != std::errc() || end != tail.data() + tail.size()) return std::nullopt;
    return value;
}

// The device spread is below 90 days and is fixed by seed and id. Each marker step adds 3907
// seconds, or 1h 5m 7s, so report dates grow as the marker rises.
std::string FakeRecords::reportDate(std::int64_t id, std::uint32_t marker) const {
    // 2024-01-01 plus a spread per device plus an hour and a bit per report.
    const std::int64_t base = 1704067200 + static_cast<std::int64_t>(splitmix(m_seed ^ static_cast<std::uint64_t>(id)) % 7776000);
    return isoDate(base + static_cast<std::int64_t>(marker) * 3907);
}

// This contains only id and name, matching the name in the record classicRecord gives for the same
// id.
std::string FakeRecords::classicListEntry(const FakeEndpoint& e, const FakeObject& o) const {
    return R"({"id":)" + num(o.id) + R"(,"name":)" + quoted(name(e, o.id)) + "}";
}

std::string FakeRecords::classicRecord(const FakeEndpoint& e, const FakeObject& o) const {
    // The random fields change with the revision, while id, name and site stay fixed for an id.
    Rng rng(m_seed, e.section, o.id, o.revision);
    std::string general = R"({"id":)" + num(o.id) + R"(,"name":)" + quoted(name(e, o.id)) +
                          R"(,"enabled":)" + (rng.coin() ? "true" : "false") +
                          R"(,"site":{"id":-1,"name":"None"}})";
    return "{" + quoted(e.record) + R"(:{"general":)" + general + R"(,"notes":)" + quoted(rng.words(6)) +
           R"(,"revision":)" + num(o.revision) + R"(,"priority":)" + num(static_cast<std::int64_t>(rng.below(20))) +
           R"(,"scope":{"all_computers":)" + (rng.coin() ? "true" : "false") +
           R"(,"computer_groups":[{"id":)" + num(static_cast<std::int64_t>(rng.below(50) + 1)) +
           R"(,"name":"Group"}],"exclusions":{"computers":[]}}}})";
}

std::string FakeRecords::classicSingle(const FakeEndpoint& e, std::uint32_t revision) const {
    // Settings objects have no id, so 0 stands in as the id in the seed and only the revision
    // varies the fields.
    Rng rng(m_seed, e.section, 0, revision);
    return "{" + quoted(e.record) + R"(:{"enabled":true,"interval":)" + num(static_cast<std::int64_t>(rng.below(60) + 5)) +
           R"(,"revision":)" + num(revision) + R"(,"description":)" + quoted(rng.words(5)) + "}}";
}

std::string FakeRecords::accountUser(const FakeObject& o) const {
    // Users and groups use separate labels, so a user and a group with the same id draw different
    // streams.
    Rng rng(m_seed, "accounts.users", o.id, o.revision);
    return R"({"account":{"id":)" + num(o.id) + R"(,"name":"user)" + num(o.id) + R"(","full_name":)" +
           quoted(rng.words(2)) + R"(,"email":"user)" + num(o.id) +
           R"(@example.com","enabled":"Enabled","access_level":"Full Access","privilege_set":"Custom","revision":)" +
           num(o.revision) + R"(,"privileges":{"jss_objects":["Read Computers","Read Policies"]}}})";
}

std::string FakeRecords::accountGroup(const FakeObject& o) const {
    Rng rng(m_seed, "accounts.groups", o.id, o.revision);
    return R"({"group":{"id":)" + num(o.id) + R"(,"name":"group)" + num(o.id) +
           R"(","access_level":"Full Access","privilege_set":"Auditor","revision":)" + num(o.revision) +
           R"(,"description":)" + quoted(rng.words(3)) + R"(,"members":[]}})";
}

std::string FakeRecords::distributionPoint(const FakeObject& o, const std::string& httpURL) const {
    // Only id 1 is the master. Only id 1, and only when an HTTP URL is given, has HTTP downloads
    // enabled and carries "http_url".
    const bool served = o.id == 1 && !httpURL.empty();
    Rng rng(m_seed, "distributionPoints", o.id, o.revision);
    return R"({"distribution_point":{"id":)" + num(o.id) + R"(,"name":"distributionPoints )" + num(o.id) +
           R"(","ip_address":"127.0.0.1","is_master":)" + (o.id == 1 ? "true" : "false") +
           R"(,"connection_type":"SMB","share_name":"CasperShare","workgroup_or_domain":"","share_port":445)" +
           R"(,"http_downloads_enabled":)" + (served ? "true" : "false") +
           R"(,"no_authentication_required":)" + (served ? "true" : "false") +
           (served ? R"(,"http_url":)" + quoted(httpURL) : std::string()) + R"(,"protocol":"http","context":)" +
           quoted("dp" + num(o.id)) + R"(,"notes":)" + quoted(rng.words(4)) + R"(,"revision":)" + num(o.revision) +
           "}}";
}

std::string FakeRecords::proElement(const FakeEndpoint& e, const FakeObject& o) const {
    Rng rng(m_seed, e.section, o.id, o.revision);
    // Blueprints use the UUID-form id and apiIntegrations name its field "displayName". The id is
    // always a JSON string.
    const std::string id = e.section == "blueprints" ? blueprintID(o.id) : num(o.id);
    const char* nameKey = e.section == "apiIntegrations" ? "displayName" : "name";
    return R"({"id":)" + quoted(id) + "," + quoted(nameKey) + ":" + quoted(name(e, o.id)) + R"(,"revision":)" +
           num(o.revision) + R"(,"enabled":)" + (rng.coin() ? "true" : "false") + R"(,"notes":)" +
           quoted(rng.words(5)) + R"(,"priority":)" + num(static_cast<std::int64_t>(rng.below(20))) + "}";
}

std::string FakeRecords::proSettings(const FakeEndpoint& e, std::uint32_t revision) const {
    // The URL ends in the section id, so each settings object differs even at the same revision.
    Rng rng(m_seed, e.section, 0, revision);
    return R"({"enabled":true,"revision":)" + num(revision) + R"(,"timeoutSeconds":)" +
           num(static_cast<std::int64_t>(rng.below(600))) + R"(,"message":)" + quoted(rng.words(4)) +
           R"(,"url":"https://jamf.example.com/)" + e.section + R"("})";
}

std::string FakeRecords::blueprintDetail(const FakeObject& o) const {
    Rng rng(m_seed, "blueprints.detail", o.id, o.revision);
    // The id here matches the one proElement gives for blueprints, so list and detail agree.
    return R"({"id":)" + quoted(blueprintID(o.id)) + R"(,"name":"blueprints )" + num(o.id) + R"(","revision":)" +
           num(o.revision) + R"(,"description":)" + quoted(rng.words(6)) +
           R"(,"scope":{"deviceGroups":[")" + num(static_cast<std::int64_t>(rng.below(30))) +
           R"("]},"steps":[{"name":"Step 1","components":[{"identifier":"com.jamf.ddm.passcode","configuration":{"minimumLength":)" +
           num(static_cast<std::int64_t>(rng.below(10) + 4)) + "}}]}]}";
}

FakePackageFile FakeRecords::packageFile(std::int64_t id) const {
    // The seed omits the revision, so a package's file, size and hashes stay the same as its
    // revision changes.
    Rng rng(m_seed, "packages.file", id, 0);
    FakePackageFile file;
    file.fileName = "Package-" + num(id) + ".pkg";
    // The size is 1024 to 32767 bytes.
    file.size = 1024 + rng.below(31 * 1024);
    file.seed = rng.next();
    // Ids divisible by 3 are marked as not on the cloud.
    file.onCloud = id % 3 != 0;
    const std::string bytes = FakePackageRoutes::generatedBytes(file.seed, 0, static_cast<std::size_t>(file.size));
    // The MD5 is always computed because jcdsElement reports it whatever hash type the package
    // lists.
    file.md5 = orlim::toHex(orlim::md5(bytes));
    // Odd ids list an MD5 and even ids a SHA-512. For example, id 3 lists MD5 and is not on the
    // cloud.
    if (id % 2 == 1) {
        file.hashType = "MD5";
        file.hashValue = file.md5;
    } else {
        file.hashType = "SHA_512";
        file.hashValue = orlim::toHex(orlim::sha512(bytes));
    }
    return file;
}

std::string FakeRecords::packageElement(const FakeObject& o, const FakePackageFile& file) const {
    Rng rng(m_seed, "packages", o.id, o.revision);
    // Sizes come as text from some servers and as numbers from others.
    const std::string size = o.id % 2 == 0 ? quoted(num(static_cast<std::int64_t>(file.size)))
                                           : num(static_cast<std::int64_t>(file.size));
    return R"({"id":)" + quoted(num(o.id)) + R"(,"packageName":"packages )" + num(o.id) + R"(","fileName":)" +
           quoted(file.fileName) + R"(,"categoryId":"-1","info":"","notes":)" + quoted(rng.words(5)) +
           R"(,"priority":10,"rebootRequired":false,"fillUserTemplate":false,"revision":)" + num(o.revision) +
           R"(,"hashType":)" + quoted(file.hashType) + R"(,"hashValue":)" + quoted(file.hashValue) +
           R"(,"size":)" + size + "}";
}

std::string FakeRecords::jcdsElement(const FakePackageFile& file) const {
    return R"({"fileName":)" + quoted(file.fileName) + R"(,"length":)" + num(static_cast<std::int64_t>(file.size)) +
           R"(,"md5":)" + quoted(file.md5) + R"(,"region":"eu-central-1","sha3":""})";
}

std::string FakeRecords::computerListElement(const FakeObject& o) const {
    // The seed uses revision 0, so the list udid depends only on the id. fakeEndpoint("computers")
    // is dereferenced without a check because the table has that section.
    Rng rng(m_seed, "computers.list", o.id, 0);
    return R"({"id":)" + quoted(num(o.id)) + R"(,"udid":)" + quoted(rng.hex(32)) + R"(,"general":{"name":)" +
           quoted(name(*fakeEndpoint("computers"), o.id)) + R"(,"lastIpAddress":"10.1.)" +
           num(o.id / 250 % 250) + "." + num(o.id % 250) + R"(","reportDate":)" + quoted(reportDate(o.id, o.marker)) +
           R"(,"platform":"Mac","supervised":true,"site":{"id":"-1","name":"None"}}})";
}

std::string FakeRecords::computerDetail(const FakeObject& o) const {
    Rng rng(m_seed, "computers", o.id, o.revision);
    return R"({"id":)" + quoted(num(o.id)) + R"(,"udid":)" + quoted(rng.hex(32)) + R"(,"general":{"name":)" +
           quoted(name(*fakeEndpoint("computers"), o.id)) + R"(,"reportDate":)" + quoted(reportDate(o.id, o.marker)) +
           R"(,"assetTag":)" + quoted(rng.words(1)) + R"(,"platform":"Mac","supervised":true,"revision":)" +
           num(o.revision) + R"(},"hardware":{"model":"MacBook Pro","serialNumber":"C02)" + rng.hex(9) +
           R"(","processorType":"Apple M2","totalRamMegabytes":)" + num(8192 << rng.below(3)) +
           R"(},"operatingSystem":{"name":"macOS","version":"14.)" + num(static_cast<std::int64_t>(rng.below(7))) +
           R"(","build":"23F)" + num(static_cast<std::int64_t>(rng.below(90))) + R"("},"applications":)" +
           applications(rng, 14) + R"(,"extensionAttributes":)" + extensionAttributes(rng, 5) + "}";
}

std::string FakeRecords::computerClassic(const FakeObject& o) const {
    Rng rng(m_seed, "computers.classic", o.id, o.revision);
    return R"({"computer":{"general":{"id":)" + num(o.id) + R"(,"name":)" +
           quoted(name(*fakeEndpoint("computers"), o.id)) + R"(,"report_date_utc":)" +
           quoted(reportDate(o.id, o.marker)) + R"(,"revision":)" + num(o.revision) +
           R"(},"hardware":{"model":"MacBook Pro","os_version":"14.)" + num(static_cast<std::int64_t>(rng.below(7))) +
           R"("},"extension_attributes":)" + extensionAttributes(rng, 3) + "}}";
}

std::string FakeRecords::mobileListElement(const FakeObject& o) const {
    // This is the inventory list shape keyed by "mobileDeviceId". The udid depends only on the id.
    Rng rng(m_seed, "mobileDevices.list", o.id, 0);
    return R"({"mobileDeviceId":)" + quoted(num(o.id)) + R"(,"deviceType":"iOS","general":{"udid":)" +
           quoted(rng.hex(32)) + R"(,"displayName":)" + quoted(name(*fakeEndpoint("mobileDevices"), o.id)) +
           R"(,"lastInventoryUpdateDate":)" + quoted(reportDate(o.id, o.marker)) + R"(,"osVersion":"17.5"}})";
}

std::string FakeRecords::mobileFallbackElement(const FakeObject& o) const {
    // This gives a flatter shape with "id" and "name" in place of mobileDeviceId and general. It
    // uses the same label and revision 0 as the list entry, but draws the serial first.
    Rng rng(m_seed, "mobileDevices.list", o.id, 0);
    return R"({"id":)" + quoted(num(o.id)) + R"(,"name":)" + quoted(name(*fakeEndpoint("mobileDevices"), o.id)) +
           R"(,"serialNumber":"DMP)" + rng.hex(9) + R"(","udid":)" + quoted(rng.hex(32)) +
           R"(,"model":"iPad Pro","modelIdentifier":"iPad13,4","type":"ios"})";
}

std::string FakeRecords::mobileDetail(const FakeObject& o) const {
    Rng rng(m_seed, "mobileDevices", o.id, o.revision);
    return R"({"mobileDeviceId":)" + quoted(num(o.id)) + R"(,"deviceType":"iOS","general":{"displayName":)" +
           quoted(name(*fakeEndpoint("mobileDevices"), o.id)) + R"(,"lastInventoryUpdateDate":)" +
           quoted(reportDate(o.id, o.marker)) + R"(,"osVersion":"17.)" + num(static_cast<std::int64_t>(rng.below(6))) +
           R"(","revision":)" + num(o.revision) + R"(},"hardware":{"model":"iPad Pro","capacityMb":)" +
           num(65536 << rng.below(3)) + R"(},"applications":)" + applications(rng, 8) + "}";
}

std::string FakeRecords::mobileClassic(const FakeObject& o) const {
    // The classic device record carries only general fields. Its OS minor version is drawn from a
    // different label than mobileDetail's.
    Rng rng(m_seed, "mobileDevices.classic", o.id, o.revision);
    return R"({"mobile_device":{"general":{"id":)" + num(o.id) + R"(,"name":)" +
           quoted(name(*fakeEndpoint("mobileDevices"), o.id)) + R"(,"revision":)" + num(o.revision) +
           R"(,"os_version":"17.)" + num(static_cast<std::int64_t>(rng.below(6))) + R"("}}})";
}

}  // namespace velto::testing
