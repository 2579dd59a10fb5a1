// Runs against a real Secret Service: start it under scripts/with-keyring.
#include "brevor/organizations/keychain_secret_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "brevor/database/persistence_controller.hpp"
#include "brevor/organizations/org_manager.hpp"

namespace brevor {
namespace {

// A defaults store that holds nothing: every read returns nullopt and every write is dropped.
class NoDefaults final : public DefaultsStore {
public:
    std::optional<std::vector<std::string>> stringArray(std::string_view) const override { return std::nullopt; }
    void setStringArray(std::string_view, std::vector<std::string>) override {}
};

TEST(KeychainSecretStoreTest, TheRegistryKeepsEachSecretUnderTheOrganizationsAccount) {
    // Adding the process id to the service name keeps items from concurrent test runs apart in the
    // shared keyring.
    const std::string service = "org.velto.tests.organizations." + std::to_string(getpid());
    KeychainStore keychain(service);
    ModelContainer container = PersistenceController::makePreviewContainer();
    ModelContext context(container);
    orlim::SerialExecutor executor;
    NoDefaults defaults;
    OrgManager registry(executor, context, std::make_shared<KeychainSecretStore>(keychain), nullptr, defaults);

    // A secret with "+" and a non-ASCII letter checks that the stored bytes come back unchanged,
    // both straight from the keychain under the organisation's id and through the registry.
    registry.addOrganization("acme", "https://acme.example.com", "client", "s3cr+t ü", std::nullopt);
    auto org = registry.organizations().at(0);
    EXPECT_EQ(keychain.secret(org->id(), "clientSecret"), "s3cr+t ü");
    EXPECT_EQ(registry.clientSecret(org), "s3cr+t ü");

    // The copy gets its own keychain item under its new id, holding the same secret.
    registry.duplicateOrganization(org, "copy");
    auto copy = registry.organizations().at(1);
    EXPECT_EQ(keychain.secret(copy->id(), "clientSecret"), "s3cr+t ü");

    registry.updateOrganization(copy, "copy", "https://acme.example.com", "client", std::string("new"), std::nullopt);
    EXPECT_EQ(keychain.secret(copy->id(), "clientSecret"), "new");
    // Replacing the copy's secret leaves the original's item as it was.
    EXPECT_EQ(keychain.secret(org->id(), "clientSecret"), "s3cr+t ü");

    registry.removeOrganization(org);
    registry.removeOrganization(copy);
    // Removing each organisation deletes its keychain item, so reads return nullopt.
    EXPECT_EQ(keychain.secret(org->id(), "clientSecret"), std::nullopt);
    EXPECT_EQ(keychain.secret(copy->id(), "clientSecret"), std::nullopt);
}

}  // namespace
}  // namespace brevor
