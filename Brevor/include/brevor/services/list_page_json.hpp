// JSON coding of ListPage<T>: both "totalCount" and "results" required, and
// one element that does not decode fails the whole page. Stateless; any thread.
#pragma once

#include <string>

#include "brevor/services/list_page.hpp"
#include "brevor/transport/json_coding.hpp"

namespace brevor {

template <class T>
struct JsonCoding<ListPage<T>> {
    static ListPage<T> decode(const orlim::JsonReader& reader) {
        ListPage<T> page;
        page.totalCount = reader.int64("totalCount");
        page.results = JsonCoding<std::vector<T>>::decode(reader.at("results"));
        return page;
    }
    static orlim::Json encode(const ListPage<T>& page) {
        orlim::Json results = orlim::Json::array();
        for (const auto& record : page.results) results.push_back(JsonCoding<T>::encode(record));
        return orlim::Json{{"totalCount", page.totalCount}, {"results", std::move(results)}};
    }
    static std::string typeName() { return "ListPage<" + JsonCoding<T>::typeName() + ">"; }
};

}  // namespace brevor
