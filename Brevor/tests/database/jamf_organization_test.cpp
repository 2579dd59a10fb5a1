#include "brevor/database/jamf_organization.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

#include "brevor/database/backup_schedule_record.hpp"
#include "brevor/database/playbook_record.hpp"
#include "brevor/organizations/managed_organization.hpp"
#include "brevor/organizations/org_manager_error.hpp"

namespace brevor {
namespace {

std::shared_ptr<JamfOrganization> withURL(std::string url) {
    return JamfOrganization::make(orlim::Uuid::random(), "acme", std::move(url), "client", orlim::SysTime{},
                                  std::nullopt, std::nullopt);
}

TEST(JamfOrganizationTest, TheBaseURLIsOnlyThereForAUsableAddress) {
    struct Case {
        const char* text;
        bool usable;
    };
    const Case cases[] = {
        {"https://acme.jamfcloud.com", true},
        {"https://acme.example.com:8443/jss/", true},
        {"HTTPS://acme.example.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://[::1]:9", true},
        {"", false},
        {"acme.jamfcloud.com", false},
        {"http://acme.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://acme.example.com", false},
        {"https://user:pass@acme.example.com", false},
        {"https://acme example.com", false},
        {"https://", false},
    };
    for (const Case& c : cases) {
        auto org = withURL(c.text);
        EXPECT_EQ(org->baseURLString(), c.text);
        EXPECT_EQ(org->baseURL().has_value(), c.usable) << c.text;
        if (c.usable) {
            EXPECT_EQ(org->baseURL(), c.text);
        }
    }
}

TEST(JamfOrganizationTest, KeepsWhatItWasMadeWithAndIsEqualOnlyToItself) {
    auto a = withURL("https://acme.example.com");
    auto b = withURL("https://acme.example.com");
    EXPECT_EQ(a->clientName(), std::nullopt);
    EXPECT_EQ(a->lastUsedAt(), std::nullopt);
    EXPECT_TRUE(*a == *a);
    EXPECT_FALSE(*a == *b);
    std::vector<std::string> changed;
    a->addObserver([&](const ModelObservation& o) {
        if (o.kind == ModelObservation::Kind::didChange) changed.emplace_back(o.attribute);
    });
    a->setName("renamed");
    EXPECT_EQ(changed, std::vector<std::string>{"name"});

    const auto& attributes = JamfOrganization::entityDescription().attributes;
    std::vector<std::string> names;
    for (const auto& attribute : attributes) names.push_back(attribute.name);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name", "baseURLString", "clientID", "createdAt", "lastUsedAt",
                                               "clientName"}));
    EXPECT_EQ(JamfOrganization::entityDescription().uniqueAttribute(), 0u);
}

TEST(JamfOrganizationTest, SpecsCompareEveryFieldAndTheManagedErrorHasItsText) {
    const ManagedOrganizationSpec spec{orlim::Uuid(), "n", "https://x.example.com", "c", std::nullopt};
    ManagedOrganizationSpec named = spec;
    named.clientName = "";
    EXPECT_NE(spec, named);
    EXPECT_EQ(spec, ManagedOrganizationSpec(spec));
    EXPECT_EQ(std::string(OrgManagerError::managedOrganization().what()),
              "This organization is managed by your administrator and can't be changed here.");
    EXPECT_EQ(OrgManagerError::managedOrganization(), OrgManagerError::managedOrganization());
    EXPECT_EQ(std::unordered_set<OrgManagerError>{OrgManagerError::managedOrganization()}.size(), 1u);
}

TEST(StoredRecordsTest, DeclaredDefaultsApplyOnlyWhereNoValueIsGiven) {
    auto playbook = PlaybookRecord::make(orlim::Uuid::random(), orlim::Uuid::random(), "p", "", std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, orlim::SysTime{}, false);
    EXPECT_FALSE(playbook->scheduleEnabled());
    EXPECT_EQ(playbook->lastRunSucceeded(), std::nullopt);
    playbook->setLastRunSucceeded(false);
    EXPECT_EQ(playbook->lastRunSucceeded(), false);

    auto schedule = BackupScheduleRecord::make(orlim::Uuid::random(), orlim::Uuid::random(), {}, "/x", "", {}, {}, {},
                                               std::nullopt, orlim::SysTime{}, false);
    EXPECT_FALSE(schedule->scheduleEnabled());
    EXPECT_EQ(schedule->lastRunSucceeded(), std::nullopt);
    for (const ModelEntity* entity : {&PlaybookRecord::entityDescription(), &BackupScheduleRecord::entityDescription()}) {
        const ModelAttribute& last = entity->attributes.back();
        EXPECT_EQ(last.name, "scheduleEnabled");
        EXPECT_EQ(last.declaredDefault, ModelCoding<bool>::encode(true));
    }
}

}  // namespace
}  // namespace brevor
