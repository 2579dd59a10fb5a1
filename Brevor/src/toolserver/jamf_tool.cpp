/*
 * Helpers shared by the Jamf tools. They read typed arguments leniently from the argument map,
 * with required forms that throw JamfToolError when a value is missing. They turn an organization
 * name into its API client, or throw an error listing the names configured now, and refuse changes
 * when a name matches more than one organization. They also parse JSON passed as a string argument
 * and write results as pretty JSON.
 */
#include "brevor/toolserver/jamf_tool.hpp"

#include <charconv>
#include <cmath>

#include <orlim/json.hpp>
#include <orlim/text.hpp>

#include "brevor/organizations/org_manager.hpp"

namespace brevor {

namespace {

// Doubles hold every integer up to 2^53 exactly; beyond, a double is no
// longer the integer the assistant meant.
constexpr double kLargestExactDouble = 9007199254740992.0;

// Null means the argument was not given at all.
const JSONValue* find(const ToolArguments& arguments, std::string_view name) {
    auto it = arguments.find(name);
    return it == arguments.end() ? nullptr : &it->second;
}

// Accepts an optional sign and ASCII digits only, so " 5" and "5.0" are refused and "+7" gives 7.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parse with the sign so that the most negative value fits.
    std::string signedText = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Values outside int64_t give nothing instead of a clipped number.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// Tries an exact integer first, then an integral double, then a decimal string. Anything else,
// such as a bool, gives nothing.
std::optional<std::int64_t> integerFrom(const JSONValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->isExactInteger()) return value->exactIntegerValue();
    if (auto d = value->doubleValue()) {
        // For example, 3.0 gives 3, while 2.5, infinity and 1e20 give nothing. The 2^53 bound also
        // keeps the cast in range.
        if (std::isfinite(*d) && *d == std::trunc(*d) && std::fabs(*d) <= kLargestExactDouble) {
            return static_cast<std::int64_t>(*d);
        }
        return std::nullopt;
    }
    if (const std::string* text = value->stringValue()) return parseDecimal(*text);
    return std::nullopt;
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

std::string JamfTool::stringArgument(const ToolArguments& arguments, std::string_view name) {
    if (auto text = optionalStringArgument(arguments, name)) return *text;
    throw JamfToolError("Missing required argument " + quoted(name) + ".");
}

std::optional<std::string> JamfTool::optionalStringArgument(const ToolArguments& arguments, std::string_view name) {
    const JSONValue* value = find(arguments, name);
    // An empty string counts as absent, so a required string argument reports it as missing.
    if (value == nullptr || value->stringValue() == nullptr || value->stringValue()->empty()) return std::nullopt;
    return *value->stringValue();
}

std::int64_t JamfTool::intArgument(const ToolArguments& arguments, std::string_view name) {
    if (auto value = optionalIntArgument(arguments, name)) return *value;
    // Missing and unreadable values get the same message.
    throw JamfToolError("Missing or invalid required integer argument " + quoted(name) + ".");
}

std::optional<std::int64_t> JamfTool::optionalIntArgument(const ToolArguments& arguments, std::string_view name) {
    return integerFrom(find(arguments, name));
}

std::optional<bool> JamfTool::optionalBoolArgument(const ToolArguments& arguments, std::string_view name) {
    const JSONValue* value = find(arguments, name);
    if (value == nullptr) return std::nullopt;
    // A real bool wins. Otherwise only the exact strings "true" and "false" count, so "True" gives
    // nothing.
    if (auto b = value->boolValue()) return b;
    if (const std::string* text = value->stringValue()) {
        if (*text == "true") return true;
        if (*text == "false") return false;
    }
    return std::nullopt;
}

std::shared_ptr<APIClient> JamfTool::apiClient(std::string_view orgName,
                                               const std::shared_ptr<OrgManager>& orgManager) {
    if (orgManager) {
        // A null manager, or one with no client for the name, falls through to the error.
        if (auto client = orgManager->apiClient(std::string(orgName))) return client;
    }
    // Read again: the list may have changed since the lookup, and the
    // message should show the names as they are now.
    std::string names;
    std::size_t count = 0;
    if (orgManager) {
        for (const auto& summary : orgManager->organizationSummaries()) {
            // The count puts a comma before every name but the first.
            if (count++ > 0) names += ", ";
            names += summary.name;
        }
    }
    // With no manager or no organizations, the message says "(none)".
    if (count == 0) names = "(none)";
    throw JamfToolError("No organization named " + quoted(orgName) + ". Configured organizations: " + names + ".");
}

std::shared_ptr<APIClient> JamfTool::apiClientForWrite(std::string_view orgName,
                                                       const std::shared_ptr<OrgManager>& orgManager) {
    if (orgManager) {
        std::vector<std::string> baseURLs;
        for (const auto& summary : orgManager->organizationSummaries()) {
            // Names are compared canonically, as apiClient's lookup may match more loosely than
            // exact text.
            if (orlim::canonicallyEqual(summary.name, orgName)) baseURLs.push_back(summary.baseURL);
        }
        // For example, two matches give "2 organizations are named "A" (url1, url2)" instead of
        // changing one at random.
        if (baseURLs.size() > 1) {
            std::string list;
            for (const auto& url : baseURLs) list += (list.empty() ? "" : ", ") + url;
            throw JamfToolError(std::to_string(baseURLs.size()) + " organizations are named " + quoted(orgName) +
                                " (" + list + "). Give each a distinct name before changing one of them.");
        }
    }
    // Zero or one match goes on to the ordinary lookup and its errors.
    return apiClient(orgName, orgManager);
}

std::optional<nlohmann::json> JamfTool::jsonArgument(const ToolArguments& arguments, std::string_view name) {
    const JSONValue* value = find(arguments, name);
    // As with string arguments, an empty string means the JSON argument was not given.
    if (value == nullptr || value->stringValue() == nullptr || value->stringValue()->empty()) return std::nullopt;
    const std::string& text = *value->stringValue();
    // UTF-8 is checked before parsing, so invalid text gets its own message.
    if (!orlim::isValidUtf8(text)) throw JamfToolError("Argument " + quoted(name) + " isn't valid UTF-8 JSON.");
    try {
        return orlim::parseJson(text);
    } catch (const orlim::JsonError& error) {
        // This call always throws, so control never leaves the catch normally.
        throwJSONShapeError(name, error.what());
    }
}

void JamfTool::throwJSONShapeError(std::string_view name, std::string_view decoderText) {
    throw JamfToolError("Argument " + quoted(name) + " isn't valid JSON for the expected shape: " +
                        std::string(decoderText));
}

std::string JamfTool::encode(const nlohmann::json& value) {
    // Results are written pretty-printed with slashes escaped.
    return orlim::writeJson(value, orlim::JsonLayout::PrettyEscapedSlashes);
}

}  // namespace brevor
