// The bodies of ClassicCollectionService; a service's source includes this
// after its records' coding and instantiates the template once.
#pragma once

#include <string>

#include "brevor/services/classic_collection_service.hpp"
#include "brevor/transport/api_client.hpp"
#include "services/classic_create.hpp"

namespace brevor {

// Reads one record at "<path>/id/<id>" and decodes the reply as Detail.
template <class Detail, class GeneralWrite>
Detail ClassicCollectionService<Detail, GeneralWrite>::get(std::int64_t id, std::stop_token stop) const {
    return m_client->send<Detail>(Endpoint(std::string(m_path) + "/id/" + std::to_string(id)), stop);
}

// The same read by name; the name goes through Endpoint::pathSegment before it is joined as
// "<path>/name/<segment>".
template <class Detail, class GeneralWrite>
Detail ClassicCollectionService<Detail, GeneralWrite>::get(std::string_view name, std::stop_token stop) const {
    return m_client->send<Detail>(Endpoint(std::string(m_path) + "/name/" + Endpoint::pathSegment(name)), stop);
}

// Sends a DELETE of the record by id, with no body or content type; nothing from the reply is
// returned.
template <class Detail, class GeneralWrite>
void ClassicCollectionService<Detail, GeneralWrite>::remove(std::int64_t id, std::stop_token stop) const {
    m_client->send(Endpoint(std::string(m_path) + "/id/" + std::to_string(id), Endpoint::Method::delete_, {},
                            std::nullopt, std::nullopt),
                   stop);
}

// Sends a PUT of the writer's XML, with the scope included when given, to the record's id path. An
// escaping error from xmlData throws before any request is sent.
template <class Detail, class GeneralWrite>
void ClassicCollectionService<Detail, GeneralWrite>::updateGeneral(std::int64_t id, const GeneralWrite& write,
                                                                   const std::optional<ClassicAPIScopeWrite>& scope,
                                                                   std::stop_token stop) const {
    m_client->send(Endpoint(std::string(m_path) + "/id/" + std::to_string(id), Endpoint::Method::put, {},
                            write.xmlData(scope), std::string("application/xml")),
                   stop);
}

// The XML is built first, so an escaping error throws before any request. classicCreate then posts
// it and returns the new id, or throws PartiallyAppliedError when the reply has none.
template <class Detail, class GeneralWrite>
std::int64_t ClassicCollectionService<Detail, GeneralWrite>::create(const GeneralWrite& write,
                                                                    const std::optional<ClassicAPIScopeWrite>& scope,
                                                                    std::stop_token stop) const {
    return classicCreate(*m_client, m_path, write.xmlData(scope), m_objectName, stop);
}

}  // namespace brevor
