/*
 * Tests that BackupScheduleRecord keeps its schedule as JSON text and decodes it again on every
 * read. Text that is not valid JSON, or not a valid schedule, reads as no schedule. A stored
 * schedule also survives a save and a fetch through a second context.
 */
#include "brevor/database/backup_schedule_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevor/database/model_context.hpp"
#include "brevor/database/persistence_controller.hpp"
#include "brevor/playbooks/playbook_schedule_json.hpp"

namespace brevor {
namespace {

using Recurrence = PlaybookSchedule::Recurrence;

// Random ids, a fixed path and the given schedule text; the other arguments are left empty.
std::shared_ptr<BackupScheduleRecord> recordWith(std::string scheduleJSON) {
    return BackupScheduleRecord::make(orlim::Uuid::random(), orlim::Uuid::random(), {}, "/x", std::move(scheduleJSON),
                                      {}, {}, {}, std::nullopt, orlim::SysTime{}, true);
}

TEST(BackupScheduleRecordSchedule, IsDecodedFromTheStoredTextOnEveryRead) {
    auto record = recordWith("not json");
    EXPECT_EQ(record->schedule(), std::nullopt);
    // Empty text, an empty object, an unknown recurrence and an array all decode to no schedule.
    for (const char* text : {"", "{}", R"({"recurrence":"yearly","time":"09:00"})", "[1]"}) {
        record->setScheduleJSON(text);
        EXPECT_EQ(record->schedule(), std::nullopt) << text;
    }
    const PlaybookSchedule weekly(Recurrence::weekly, "07:15", 6);
    record->setScheduleJSON(playbookScheduleJSON(weekly));
    EXPECT_EQ(record->schedule(), weekly);
    EXPECT_EQ(record->scheduleJSON(), R"({"recurrence":"weekly","time":"07:15","dayOfWeek":6})");

    std::vector<std::string> accessed;
    record->addObserver([&](const ModelObservation& o) {
        if (o.kind == ModelObservation::Kind::access) accessed.emplace_back(o.attribute);
    });
    (void)record->schedule();
    // Reading schedule() reports exactly one access, and it is to "scheduleJSON", the stored
    // attribute.
    EXPECT_EQ(accessed, std::vector<std::string>{"scheduleJSON"});
}

TEST(BackupScheduleRecordSchedule, SurvivesASaveAndAFetch) {
    auto container = PersistenceController::makePreviewContainer();
    ModelContext context(container);
    const PlaybookSchedule once(Recurrence::once, "09:00", std::nullopt, std::nullopt, "2030-01-15");
    context.insert(recordWith(playbookScheduleJSON(once)));
    context.save();
    // A second context on the same container reads the saved row back.
    ModelContext other(container);
    const auto fetched = other.fetch<BackupScheduleRecord>();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0]->schedule(), once);
}

}  // namespace
}  // namespace brevor
