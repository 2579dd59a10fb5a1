// One tool the tool server offers an AI assistant: its name, description,
// announced parameters and handler, with the readers a handler uses for its
// loosely typed arguments and the writer of its JSON result. An immutable
// value; the static operations keep no state. All are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <brevor/toolserver/jamf_tool_error.hpp>
#include <brevor/toolserver/jamf_tool_parameter.hpp>
#include <brevor/toolserver/json_value.hpp>

namespace brevor {

class APIClient;
class OrgManager;

// A tool call's arguments, as the assistant sent them (integers exact).
using ToolArguments = std::map<std::string, JSONValue, std::less<>>;

struct JamfTool {
    // Gives the tool's result, JSON text in UTF-8, or throws; a JamfToolError's
    // message, an APIError's description or any other std::exception's what()
    // becomes the call's error text. Called from any thread, concurrently;
    // the registry may be null only for tools that never look an organisation
    // up. `stop` is requested when the server stops or the assistant cancels
    // the call: every request the tool sends takes it, and the tool then
    // ends with orlim::Cancelled.
    using Handler = std::function<std::string(const std::shared_ptr<OrgManager>& orgManager,
                                              const ToolArguments& arguments, std::stop_token stop)>;

    std::string name;
    std::string description;
    std::vector<JamfToolParameter> parameters;
    Handler handler;

    // A present, non-empty text, unchanged. Throws JamfToolError
    // `Missing required argument "<name>".` otherwise.
    static std::string stringArgument(const ToolArguments& arguments, std::string_view name);
    // A present, non-empty text; nothing for anything else.
    static std::optional<std::string> optionalStringArgument(const ToolArguments& arguments, std::string_view name);
    // An integer as sent; a double that is whole and within ±2^53; or a text
    // of an optional sign and decimal digits within the 64-bit range. Throws
    // JamfToolError `Missing or invalid required integer argument "<name>".`
    // for anything else.
    static std::int64_t intArgument(const ToolArguments& arguments, std::string_view name);
    static std::optional<std::int64_t> optionalIntArgument(const ToolArguments& arguments, std::string_view name);
    // A Boolean, or the exact texts "true" and "false"; nothing for anything else.
    static std::optional<bool> optionalBoolArgument(const ToolArguments& arguments, std::string_view name);

    // The shared client of the first organisation, in the registry's order,
    // whose name is exactly `orgName` (canonically equivalent forms equal,
    // letter case counting, nothing trimmed); read on the registry's thread,
    // sending nothing. Throws JamfToolError `No organization named "<name>".
    // Configured organizations: <names joined by ", ", or "(none)">.` when
    // none has it (a null registry has none), and APIError::invalidBaseURL
    // for an organisation whose stored URL is unusable.
    static std::shared_ptr<APIClient> apiClient(std::string_view orgName, const std::shared_ptr<OrgManager>& orgManager);
    // As apiClient, for a tool that changes the server: a name that more than
    // one organisation has is refused with JamfToolError listing their base
    // URLs, since the first in order may not be the one the assistant meant.
    static std::shared_ptr<APIClient> apiClientForWrite(std::string_view orgName,
                                                        const std::shared_ptr<OrgManager>& orgManager);

    // The value of a text argument that holds JSON, decoded as T with
    // JsonCoding<T> (defined in jamf_tool_json.hpp); nothing when the
    // argument is missing, not text or empty. Throws JamfToolError
    // `Argument "<name>" isn't valid UTF-8 JSON.` or `Argument "<name>" isn't
    // valid JSON for the expected shape: <the decoder's text>`.
    template <class T>
    static std::optional<T> decodeJSONArgument(const ToolArguments& arguments, std::string_view name);
    // The parsed tree of such an argument, nothing when not given; throws the
    // same two messages (a text that does not parse has the wrong shape).
    static std::optional<nlohmann::json> jsonArgument(const ToolArguments& arguments, std::string_view name);
    // The shape message for `name` with the decoder's text.
    [[noreturn]] static void throwJSONShapeError(std::string_view name, std::string_view decoderText);

    // A result as the assistant reads it: pretty-printed, keys sorted, "/"
    // escaped. Throws orlim::JsonError for a value that cannot be written.
    static std::string encode(const nlohmann::json& value);
};

}  // namespace brevor
