// Package records and their files: create, merging update, delete, and the
// upload of a local file to a record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "brevor/packages/package_json.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/transport/api_client.hpp"
#include "brevor/transport/api_error.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor::tools {

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// What a failed upload leaves. Jamf Pro answers 404 both for a package id it
// does not know and for a route it does not have, in replies that read
// alike, so a read of the record tells the two apart.
std::string uploadFailure(const APIClient& client, const std::string& id, const std::exception& error,
                          std::stop_token stop) {
    const auto* apiError = dynamic_cast<const APIError*>(&error);
    std::string outcome = "; the package record is left as it was and may or may not hold the file.";
    if (apiError && apiError->isNotFound()) {
        outcome = "; Jamf Pro has no package record with this id or no route to upload its file, so no file was "
                  "attached.";
        try {
            client.sendData(Endpoint(std::string(PackageService::kPath) + "/" + Endpoint::pathSegment(id)), stop);
            outcome = "; Jamf Pro has this package record but no route to upload its file, so the record is left as "
                      "it was.";
        } catch (const APIError& readError) {
            if (readError.isNotFound()) {
                outcome = "; Jamf Pro has no package record with this id, so no file was attached to one.";
            }
        } catch (const std::exception&) {
            // A read that failed otherwise (a stop request included) tells nothing.
        }
    }
    return "Uploading the file of package " + quoted(id) + " failed: " + error.what() + outcome;
}

// Only a regular file the process can open is uploaded: a FIFO or a device
// would hang the call or fill the disk with the multipart copy, and a folder
// or an unreadable file would only fail later, after the request began.
void checkUploadable(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw JamfToolError("No file exists at " + quoted(path) + " on this Mac.");
    if (!S_ISREG(info.st_mode)) {
        throw JamfToolError(quoted(path) + " is not a regular file; upload_package sends only a regular file.");
    }
    // Non-blocking, should the path have become a FIFO since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw JamfToolError("The file " + quoted(path) + " cannot be opened for reading: " + std::strerror(error) +
                            ".");
    }
    ::close(fd);
}

}  // namespace

std::vector<JamfTool> packageWriteTools() {
    return {
        {"create_package",
         "Creates Package metadata (no binary yet \xE2\x80\x94 call upload_package afterward to attach one).",
         withOrgName({textParameter("packageName", "Display name", true),
                      textParameter("fileName",
                                    "The binary's filename, e.g. \"MyApp.pkg\" \xE2\x80\x94 must match exactly what "
                                    "upload_package sends later",
                                    true),
                      textParameter("categoryId", "Category id", true),
                      {"priority", "Install priority (no documented default \xE2\x80\x94 pick a value like 10)",
                       Type::integer, true},
                      textParameter("info", "Info notes", false),
                      textParameter("notes", "Notes", false),
                      {"rebootRequired", "Whether installing requires a reboot", Type::boolean, false}}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const auto client = writeClient(orgManager, arguments);
             Package package;
             package.packageName = JamfTool::stringArgument(arguments, "packageName");
             package.fileName = JamfTool::stringArgument(arguments, "fileName");
             package.categoryId = JamfTool::stringArgument(arguments, "categoryId");
             package.info = JamfTool::optionalStringArgument(arguments, "info");
             package.notes = JamfTool::optionalStringArgument(arguments, "notes");
             package.priority = JamfTool::intArgument(arguments, "priority");
             package.rebootRequired = JamfTool::optionalBoolArgument(arguments, "rebootRequired").value_or(false);
             return idConfirmation(PackageService(client).create(package, stop));
         }},
        {"update_package",
         "Updates Package metadata. Only the fields you provide are changed \xE2\x80\x94 everything else keeps its "
         "current value.",
         withOrgName({textParameter("id", "Package id", true),
                      textParameter("packageName", "Display name", false),
                      textParameter("fileName", "The binary's filename", false),
                      textParameter("categoryId", "Category id", false),
                      {"priority", "Install priority", Type::integer, false},
                      textParameter("info", "Info notes", false),
                      textParameter("notes", "Notes", false)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             const PackageService service(client);
             Package package = service.get(id, stop);
             replaceIfGiven(package.packageName, arguments, "packageName");
             replaceIfGiven(package.fileName, arguments, "fileName");
             replaceIfGiven(package.categoryId, arguments, "categoryId");
             if (auto priority = JamfTool::optionalIntArgument(arguments, "priority")) package.priority = *priority;
             replaceIfGiven(package.info, arguments, "info");
             replaceIfGiven(package.notes, arguments, "notes");
             return encodeRecord(service.update(id, package, stop));
         }},
        {"delete_package", "Deletes Package metadata.", withOrgName({textParameter("id", "Package id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             PackageService(client).remove(id, stop);
             return deleteConfirmation(id);
         }},
        {"upload_package",
         "Attaches a binary to an existing Package's metadata record. fileURL must be a path on the SAME machine "
         "running Quarn (e.g. /Users/you/Downloads/MyApp.pkg) \xE2\x80\x94 this tool streams the file from local "
         "disk, it cannot accept file bytes over the connection.",
         withOrgName({textParameter("id", "Package id", true),
                      textParameter("fileURL", "Absolute path to the package binary on this Mac's disk", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments, std::stop_token stop) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string id = JamfTool::stringArgument(arguments, "id");
             const std::string path = JamfTool::stringArgument(arguments, "fileURL");
             checkUploadable(path);
             const auto client = JamfTool::apiClientForWrite(orgName, orgManager);
             const PackageService service(client);
             // Never deletes the record: it was not made here, and a failed
             // reply does not tell whether the server kept the file (one on a
             // file-share distribution point shows no hash or size at all).
             try {
                 return idConfirmation(service.upload(id, path, nullptr, stop));
             } catch (const std::invalid_argument&) {
                 throw;  // an id that is no path segment: nothing was sent
             } catch (const std::exception& error) {
                 throw JamfToolError(uploadFailure(*client, id, error, stop));
             }
         }},
    };
}

}  // namespace brevor::tools
