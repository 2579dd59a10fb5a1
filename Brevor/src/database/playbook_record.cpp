#include "brevor/database/playbook_record.hpp"

namespace brevor {

const ModelEntity& PlaybookRecord::entityDescription() {
    using Kind = ModelAttribute::Kind;
    static const ModelEntity entity{
        "PlaybookRecord",
        {
            {"id", Kind::uuid, false, true, std::nullopt},
            {"orgID", Kind::uuid, false, false, std::nullopt},
            {"name", Kind::text, false, false, std::nullopt},
            {"yamlSource", Kind::text, false, false, std::nullopt},
            {"nextRunAt", Kind::date, true, false, std::nullopt},
            {"lastRunAt", Kind::date, true, false, std::nullopt},
            {"lastRunSummary", Kind::text, true, false, std::nullopt},
            {"lastRunSucceeded", Kind::boolean, true, false, std::nullopt},
            {"createdAt", Kind::date, false, false, std::nullopt},
            {"scheduleEnabled", Kind::boolean, false, false, ModelCoding<bool>::encode(true)},
        },
        [] { return std::make_shared<PlaybookRecord>(Token{}); },
    };
    return entity;
}

PlaybookRecord::PlaybookRecord(Token) : PersistentModel(entityDescription()) {}

std::shared_ptr<PlaybookRecord> PlaybookRecord::make(orlim::Uuid id, orlim::Uuid orgID, std::string name,
                                                     std::string yamlSource, std::optional<orlim::SysTime> nextRunAt,
                                                     std::optional<orlim::SysTime> lastRunAt,
                                                     std::optional<std::string> lastRunSummary,
                                                     std::optional<bool> lastRunSucceeded, orlim::SysTime createdAt,
                                                     bool scheduleEnabled) {
    auto record = std::make_shared<PlaybookRecord>(Token{});
    record->setID(id);
    record->setOrgID(orgID);
    record->setName(std::move(name));
    record->setYamlSource(std::move(yamlSource));
    record->setNextRunAt(nextRunAt);
    record->setLastRunAt(lastRunAt);
    record->setLastRunSummary(std::move(lastRunSummary));
    record->setLastRunSucceeded(lastRunSucceeded);
    record->setCreatedAt(createdAt);
    record->setScheduleEnabled(scheduleEnabled);
    return record;
}

}  // namespace brevor
