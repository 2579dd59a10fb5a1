// The identity of a backed-up Jamf Pro instance, stored as instance.json at
// the top of its instance folder; its slug is that folder's name. A plain
// value.
#pragma once

#include <string>
#include <string_view>

#include <orlim/json.hpp>
#include <orlim/uuid.hpp>

namespace velto {

struct InstanceDescriptor {
    orlim::Uuid id;  // written as upper-case hyphenated text
    std::string name;
    std::string url;       // the normalized absolute URL, else the text as configured
    std::string slug;      // the instance folder's name; not recomputed from url
    std::string clientID;  // empty when unknown; the key is then left out

    // The instance folder's name for a server URL: the URL's host exactly as
    // written (percent escapes included), or `fallback` when the text has no
    // host; every scalar but letters, marks, numbers, ".", "-" and "_" becomes
    // "-", and the result is lower-cased. Empty or dots-only gives "instance",
    // so the name never leaves the backup root. Never fails.
    static std::string makeSlug(std::string_view url, std::string_view fallback);

    orlim::Json toJson() const;
    // "clientID" is optional, every other key required; "id" must be a UUID
    // and "slug" a single path component. Throws orlim::JsonError.
    static InstanceDescriptor fromJson(const orlim::JsonReader& json);

    friend bool operator==(const InstanceDescriptor&, const InstanceDescriptor&) = default;
};

}  // namespace velto
