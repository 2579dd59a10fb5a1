// Package records and their files: create, merging update, delete, and the
// upload of a local file to a record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "brevor/packages/package_json.hpp"
#include "brevor/packages/package_service.hpp"
#include "toolserver/tools/write_tool_support.hpp"

namespace brevor::tools {

namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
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

// Whether the server holds a file for the record: it reports the file's
// hash or size once one was uploaded.
bool hasFile(const Package& package) {
    for (const auto* field : {&package.hashValue, &package.md5, &package.sha256, &package.sha3512}) {
        if (*field && !(*field)->empty()) return true;
    }
    return package.size && !package.size->empty() && *package.size != "0";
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
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments) {
             const auto client = writeClient(orgManager, arguments);
             Package package;
             package.packageName = JamfTool::stringArgument(arguments, "packageName");
             package.fileName = JamfTool::stringArgument(arguments, "fileName");
             package.categoryId = JamfTool::stringArgument(arguments, "categoryId");
             package.info = JamfTool::optionalStringArgument(arguments, "info");
             package.notes = JamfTool::optionalStringArgument(arguments, "notes");
             package.priority = JamfTool::intArgument(arguments, "priority");
             package.rebootRequired = JamfTool::optionalBoolArgument(arguments, "rebootRequired").value_or(false);
             return idConfirmation(PackageService(client).create(package));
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
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             const PackageService service(client);
             Package package = service.get(id);
             replaceIfGiven(package.packageName, arguments, "packageName");
             replaceIfGiven(package.fileName, arguments, "fileName");
             replaceIfGiven(package.categoryId, arguments, "categoryId");
             if (auto priority = JamfTool::optionalIntArgument(arguments, "priority")) package.priority = *priority;
             replaceIfGiven(package.info, arguments, "info");
             replaceIfGiven(package.notes, arguments, "notes");
             return encodeRecord(service.update(id, package));
         }},
        {"delete_package", "Deletes Package metadata.", withOrgName({textParameter("id", "Package id", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments) {
             auto [client, id] = resolveForWrite(orgManager, arguments, "id");
             PackageService(client).remove(id);
             return deleteConfirmation(id);
         }},
        {"upload_package",
         "Attaches a binary to an existing Package's metadata record. fileURL must be a path on the SAME machine "
         "running Quarn (e.g. /Users/you/Downloads/MyApp.pkg) \xE2\x80\x94 this tool streams the file from local "
         "disk, it cannot accept file bytes over the connection.",
         withOrgName({textParameter("id", "Package id", true),
                      textParameter("fileURL", "Absolute path to the package binary on this Mac's disk", true)}),
         [](const std::shared_ptr<OrgManager>& orgManager, const ToolArguments& arguments) {
             const std::string orgName = JamfTool::stringArgument(arguments, "orgName");
             const std::string id = JamfTool::stringArgument(arguments, "id");
             const std::string path = JamfTool::stringArgument(arguments, "fileURL");
             checkUploadable(path);
             const PackageService service(JamfTool::apiClientForWrite(orgName, orgManager));
             const bool hadFile = hasFile(service.get(id));
             try {
                 return idConfirmation(service.upload(id, path));
             } catch (const std::exception& uploadError) {
                 if (hadFile) throw;
                 // A record without its file makes every policy that installs
                 // it fail; the record came with no file, so it goes.
                 const std::string failed =
                     "Uploading the file of package " + quoted(id) + " failed: " + uploadError.what();
                 try {
                     service.remove(id);
                 } catch (const std::exception& deleteError) {
                     throw JamfToolError(
                         failed + " Deleting the package record, which has no file, failed too: " + deleteError.what());
                 }
                 throw JamfToolError(failed +
                                     " The package record had no file, so it was deleted; create it again "
                                     "with create_package before uploading.");
             }
         }},
    };
}

}  // namespace brevor::tools
