/*
 * Defines the playbook record. Its entity joins the shared scheduled-run attributes to a name and
 * a YAML source, and make fills both sets of attributes to build an unsaved record.
 */
#include "brevor/database/playbook_record.hpp"

namespace brevor {

const ModelEntity& PlaybookRecord::entityDescription() {
    using Kind = ModelAttribute::Kind;
    // The attribute order is id, orgID, name, yamlSource and then the six run attributes, ten in
    // all.
    static const ModelEntity entity{
        "PlaybookRecord",
        attributes({
            {"name", Kind::text, false, false, std::nullopt},
            {"yamlSource", Kind::text, false, false, std::nullopt},
        }),
        [] { return std::make_shared<PlaybookRecord>(Token{}); },
    };
    return entity;
}

PlaybookRecord::PlaybookRecord(Token) : ScheduledRunRecord(entityDescription()) {}

std::shared_ptr<PlaybookRecord> PlaybookRecord::make(orlim::Uuid id, orlim::Uuid orgID, std::string name,
                                                     std::string yamlSource, std::optional<orlim::SysTime> nextRunAt,
                                                     std::optional<orlim::SysTime> lastRunAt,
                                                     std::optional<std::string> lastRunSummary,
                                                     std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt,
                                                     bool scheduleEnabled) {
    auto record = std::make_shared<PlaybookRecord>(Token{});
    // The shared scheduled-run fields are set first, then the playbook's own two.
    record->setShared(id, orgID, nextRunAt, lastRunAt, std::move(lastRunSummary), lastRunSucceeded, createdAt,
                      scheduleEnabled);
    record->setName(std::move(name));
    record->setYamlSource(std::move(yamlSource));
    return record;
}

}  // namespace brevor
