// Classic API policies and macOS configuration profiles: create, update,
// delete. An update reads the object first: a flag the call leaves out keeps
// its stored value (a rename must not disable a policy or clear its
// triggers), an empty profile name keeps the stored one, and texts and a
// scope the call leaves out are not sent, so the server keeps them.
#include "brevor/policies/policy_service.hpp"
#include "brevor/profiles/configuration_profile_service.hpp"
#include "brevor/toolserver/jamf_tool_json.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor {

namespace {

using Type = JamfToolParameter::ParameterType;

// The scope parameter is declared as a string, so callers pass this JSON object as text, e.g.
// {"allComputers":false,"computerGroupIds":[1]}; scopeArgument decodes it.
constexpr const char* kScopeDescription =
    "JSON object: {\"allComputers\":Bool,\"computerIds\":[Int],\"computerGroupIds\":[Int],\"buildingIds\":[Int],"
    "\"departmentIds\":[Int]}";

// Builds the parameter list in a fixed order: orgName, then an integer id only when idRequired is
// true, then the tool's own parameters moved in. The create tools pass false, so they take no id.
std::vector<JamfToolParameter> generalParameters(bool idRequired, const char* idDescription,
                                                 std::vector<JamfToolParameter> rest) {
    std::vector<JamfToolParameter> parameters{tools::orgNameParameter()};
    // Here the id is declared as Type::integer, whereas the read tools declare their ids as text.
    if (idRequired) parameters.push_back({"id", idDescription, Type::integer, true});
    for (auto& parameter : rest) parameters.push_back(std::move(parameter));
    return parameters;
}

// Decodes the scope text into a ClassicAPIScopeWrite. When the optional is empty, create and
// update hand the service no scope.
std::optional<ClassicAPIScopeWrite> scopeArgument(const ToolArguments& arguments) {
    return JamfTool::decodeJSONArgument<ClassicAPIScopeWrite>(arguments, "scope");
}

// The tools confirm with the id as decimal text, so 42 becomes "42".
std::string decimal(std::int64_t id) {
    return std::to_string(id);
}

}  // namespace

// Shared by create_policy (false) and update_policy (true). name is required in both, so an update
// must restate the name even when only flags change.
std::vector<JamfToolParameter> JamfToolCatalog::policyGeneralParameters(bool idRequired) {
    return generalParameters(idRequired, "Policy id",
                             {{"name", "Policy name", Type::string, true},
                              {"enabled", "Whether the policy is enabled", Type::boolean, false},
                              {"triggerCheckin", "Run on recurring check-in", Type::boolean, false},
                              {"triggerEnrollmentComplete", "Run on enrollment complete", Type::boolean, false},
                              {"triggerLogin", "Run on login", Type::boolean, false},
                              {"triggerNetworkStateChanged", "Run on network state change", Type::boolean, false},
                              {"triggerStartup", "Run on startup", Type::boolean, false},
                              {"triggerOther", "Custom trigger string", Type::string, false},
                              {"frequency", "Execution frequency, e.g. \"Once per computer\"", Type::string, false},
                              {"categoryName", "Category name (created if it doesn't exist)", Type::string, false},
                              {"scope", kScopeDescription, Type::string, false}});
}

// Has the same layout as the policy list but with profile fields; name is marked required here
// too.
std::vector<JamfToolParameter> JamfToolCatalog::configurationProfileGeneralParameters(bool idRequired) {
    return generalParameters(idRequired, "Configuration Profile id",
                             {{"name", "Configuration Profile name", Type::string, true},
                              {"description", "Description", Type::string, false},
                              {"distributionMethod", "e.g. \"Install Automatically\"", Type::string, false},
                              {"userRemovable", "Whether the user can remove the profile", Type::boolean, false},
                              {"level", "e.g. \"Computer Level\"", Type::string, false},
                              {"categoryName", "Category name (created if it doesn't exist)", Type::string, false},
                              {"payloads", "The .mobileconfig plist content, verbatim", Type::string, false},
                              {"scope", kScopeDescription, Type::string, false}});
}

// Reads the policy settings that create and update share. Every flag left out becomes false here,
// which is what a create sends. update_policy afterwards overwrites each flag the call leaves out
// with the stored value. The three text fields stay empty optionals when absent.
PolicyGeneralWrite JamfToolCatalog::policyGeneralWrite(const ToolArguments& arguments) {
    PolicyGeneralWrite write;
    // name is read with stringArgument, the reader used for required arguments, so it is not
    // defaulted the way the profile name is.
    write.name = JamfTool::stringArgument(arguments, "name");
    // optionalBoolArgument gives no value for a missing flag, and value_or(false) turns that into
    // false.
    const auto flag = [&](const char* name) { return JamfTool::optionalBoolArgument(arguments, name).value_or(false); };
    write.enabled = flag("enabled");
    write.triggerCheckin = flag("triggerCheckin");
    write.triggerEnrollmentComplete = flag("triggerEnrollmentComplete");
    write.triggerLogin = flag("triggerLogin");
    write.triggerNetworkStateChanged = flag("triggerNetworkStateChanged");
    write.triggerStartup = flag("triggerStartup");
    write.triggerOther = JamfTool::optionalStringArgument(arguments, "triggerOther");
    write.frequency = JamfTool::optionalStringArgument(arguments, "frequency");
    write.categoryName = JamfTool::optionalStringArgument(arguments, "categoryName");
    return write;
}

// Nothing is defaulted here, unlike in the policy reader. Every field but name stays an empty
// optional when left out, and userRemovable keeps its optional rather than becoming false. A
// missing name becomes "", which update_configuration_profile replaces with the stored name.
ConfigurationProfileGeneralWrite JamfToolCatalog::configurationProfileGeneralWrite(const ToolArguments& arguments) {
    ConfigurationProfileGeneralWrite write;
    write.name = JamfTool::optionalStringArgument(arguments, "name").value_or("");
    write.description = JamfTool::optionalStringArgument(arguments, "description");
    write.distributionMethod = JamfTool::optionalStringArgument(arguments, "distributionMethod");
    write.userRemovable = JamfTool::optionalBoolArgument(arguments, "userRemovable");
    write.level = JamfTool::optionalStringArgument(arguments, "level");
    write.categoryName = JamfTool::optionalStringArgument(arguments, "categoryName");
    write.payloads = JamfTool::optionalStringArgument(arguments, "payloads");
    return write;
}

namespace tools {

// Provides create_policy, update_policy and delete_policy. Create and update share the general
// parameter list and differ only in whether id is required.
std::vector<JamfTool> policyWriteTools() {
    return {
        {"create_policy",
         "Creates a bare Policy from its general settings and (optionally) scope. Only general settings + a scope "
         "subset are supported \xE2\x80\x94 self service, packages/scripts to run, and other sections aren't "
         "writable here. scope is a JSON object like {\"allComputers\":false,\"computerGroupIds\":[1]}.",
         JamfToolCatalog::policyGeneralParameters(false),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = writeClient(orgManager, arguments);
             const PolicyGeneralWrite write = JamfToolCatalog::policyGeneralWrite(arguments);
             const auto scope = scopeArgument(arguments);
             // create returns the new policy's id, which is echoed back as decimal text.
             return idConfirmation(decimal(PolicyService(client).create(write, scope, stop)));
         }},
        {"update_policy",
         "Updates a Policy's general settings and (optionally) scope. Omitted settings keep their current values "
         "\xE2\x80\x94 a scope, when given, replaces the scoped computers, groups, buildings and departments.",
         JamfToolCatalog::policyGeneralParameters(true),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::int64_t id = JamfTool::intArgument(arguments, "id");
             const PolicyService service(JamfTool::apiClientForWrite(orgName, orgManager));
             // Starts from policyGeneralWrite, whose flags are all false at this point; the six
             // flag lines below replace them.
             PolicyGeneralWrite write = JamfToolCatalog::policyGeneralWrite(arguments);
             const auto scope = scopeArgument(arguments);
             // The flags are always sent, so each one left out is sent as stored.
             const PolicyGeneral stored = service.get(id, stop).general;
             // Worked case: if the stored enabled is true and the call gives only name,
             // optionalBoolArgument yields nothing and value_or(true) keeps enabled true. A call
             // that gives enabled false sends false.
             const auto flag = [&](const char* name, bool storedValue) {
                 return JamfTool::optionalBoolArgument(arguments, name).value_or(storedValue);
             };
             write.enabled = flag("enabled", stored.enabled);
             write.triggerCheckin = flag("triggerCheckin", stored.triggerCheckin);
             write.triggerEnrollmentComplete = flag("triggerEnrollmentComplete", stored.triggerEnrollmentComplete);
             write.triggerLogin = flag("triggerLogin", stored.triggerLogin);
             write.triggerNetworkStateChanged = flag("triggerNetworkStateChanged", stored.triggerNetworkStateChanged);
             write.triggerStartup = flag("triggerStartup", stored.triggerStartup);
             // Text fields left out stay empty optionals and the scope may be empty; only name and
             // the six flags are filled on every update.
             service.updateGeneral(id, write, scope, stop);
             return idConfirmation(decimal(id));
         }},
        {"delete_policy", "Deletes a Policy.", withOrgName({{"id", "Policy id", Type::integer, true}}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::int64_t id = JamfTool::intArgument(arguments, "id");
             // Delete needs only orgName and id. No read precedes it, so the id is echoed back
             // once remove returns.
             PolicyService(JamfTool::apiClientForWrite(orgName, orgManager)).remove(id, stop);
             return idConfirmation(decimal(id));
         }},
    };
}

// The profile counterparts of the policy write tools, with the same create, update and delete
// flow.
std::vector<JamfTool> configurationProfileWriteTools() {
    return {
        {"create_configuration_profile",
         "Creates a bare macOS Configuration Profile from its general settings and (optionally) scope/payload. A "
         "profile created with no payloads won't deploy anything until one is set.",
         JamfToolCatalog::configurationProfileGeneralParameters(false),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = writeClient(orgManager, arguments);
             const auto write = JamfToolCatalog::configurationProfileGeneralWrite(arguments);
             const auto scope = scopeArgument(arguments);
             // create returns the new profile's id, which is echoed back as decimal text.
             return idConfirmation(decimal(ConfigurationProfileService(client).create(write, scope, stop)));
         }},
        {"update_configuration_profile",
         "Updates a Configuration Profile's general settings and (optionally) scope/payload. Omitted settings keep "
         "their current values \xE2\x80\x94 a scope, when given, replaces the scoped computers, groups, buildings "
         "and departments.",
         JamfToolCatalog::configurationProfileGeneralParameters(true),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::int64_t id = JamfTool::intArgument(arguments, "id");
             const ConfigurationProfileService service(JamfTool::apiClientForWrite(orgName, orgManager));
             // Name is "" when left out and every other field is an empty optional. Unlike in
             // update_policy, no field except name is filled from the stored profile,
             // userRemovable included.
             auto write = JamfToolCatalog::configurationProfileGeneralWrite(arguments);
             const auto scope = scopeArgument(arguments);
             // The stored profile is read only for its name.
             const ConfigurationProfileGeneral stored = service.get(id, stop).general;
             // The name is always sent: an empty one would rename the profile.
             if (write.name.empty()) write.name = stored.name;
             service.updateGeneral(id, write, scope, stop);
             return idConfirmation(decimal(id));
         }},
        {"delete_configuration_profile", "Deletes a Configuration Profile.",
         withOrgName({{"id", "Configuration Profile id", Type::integer, true}}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::int64_t id = JamfTool::intArgument(arguments, "id");
             // Same shape as delete_policy: there is no read before remove.
             ConfigurationProfileService(JamfTool::apiClientForWrite(orgName, orgManager)).remove(id, stop);
             return idConfirmation(decimal(id));
         }},
    };
}

}  // namespace tools

}  // namespace brevor
