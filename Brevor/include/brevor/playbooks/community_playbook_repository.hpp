// Playbooks a community shares at the top of one branch of a public GitHub
// repository: lists the YAML files there and downloads the text of one. Keeps
// no state and caches nothing; safe to use from several threads at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <orlim/http/http_session.hpp>

#include "brevor/playbooks/community_playbook_error.hpp"

namespace brevor {

class CommunityPlaybookRepository {
public:
    // One playbook file of the listing.
    struct Entry {
        std::string name;  // as the listing gives it, case kept
        std::string path;  // inside the repository
        std::string downloadURL;

        const std::string& id() const { return path; }
        bool operator==(const Entry&) const = default;
    };

    // Where requests may go. Downloads, and every redirect of one, may reach
    // only the origins (scheme, host and port) of `downloadOrigins`; the
    // listing and its redirects only the origin of `apiRoot`. The scheme is
    // part of an allowed origin rather than checked apart, so a test server
    // on 127.0.0.1 speaking plain http can stand in for the raw-content host
    // while the defaults allow https on GitHub's hosts and nothing else.
    struct Hosts {
        // The REST API root; the listing path is appended to it.
        std::string apiRoot = "https://api.github.com";
        std::vector<std::string> downloadOrigins = {"https://raw.githubusercontent.com"};
    };

    static constexpr std::size_t kMaxListingBytes = 5 * 1024 * 1024;
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    // `urlSession` carries every request and is shared, never owned alone.
    // Without `hosts`, GitHub's.
    CommunityPlaybookRepository(std::string owner, std::string repo, std::string branch,
                                std::shared_ptr<orlim::HttpSession> urlSession);
    CommunityPlaybookRepository(std::string owner, std::string repo, std::string branch,
                                std::shared_ptr<orlim::HttpSession> urlSession, Hosts hosts);

    const std::string& owner() const { return m_owner; }
    const std::string& repo() const { return m_repo; }
    const std::string& branch() const { return m_branch; }
    const std::shared_ptr<orlim::HttpSession>& urlSession() const { return m_urlSession; }
    const Hosts& hosts() const { return m_hosts; }

    // The ".yaml" and ".yml" files (any letter case) at the top of the
    // branch, in the listing's order; folders, other files and files whose
    // download address is missing, not a URL or outside the allowed origins
    // are left out. Throws CommunityPlaybookError, and Cancelled once `stop`
    // is requested.
    std::vector<Entry> listPlaybooks(std::stop_token stop = {}) const;

    // The entry's text exactly as downloaded, not parsed. The text is outside
    // input that may change what a server holds: a host that applies it is
    // expected to run the playbook as a dry run first and show that to the
    // person who applies it. Throws CommunityPlaybookError (among others for
    // an address outside the allowed origins, a body over kMaxFileBytes or
    // text that is not UTF-8), and Cancelled once `stop` is requested.
    std::string fetchYAML(const Entry& entry, std::stop_token stop = {}) const;

private:
    std::string m_owner;
    std::string m_repo;
    std::string m_branch;
    std::shared_ptr<orlim::HttpSession> m_urlSession;
    Hosts m_hosts;
};

}  // namespace brevor

template <>
struct std::hash<brevor::CommunityPlaybookRepository::Entry> {
    std::size_t operator()(const brevor::CommunityPlaybookRepository::Entry& value) const noexcept;
};
