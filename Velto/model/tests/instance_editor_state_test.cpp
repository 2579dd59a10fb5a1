/*
 * These tests drive InstanceEditorState, which pairs an editor form with the app model. test()
 * runs a connection check against the fake server in the background and reports through a
 * callback, testing() and testResult(). save() writes the instance list, stores the secret in the
 * keyring and selects the instance, or sets error() when it cannot. Tests let main-queue work
 * finish with runUntil and settle. A list write is made to fail by putting a folder where the list
 * file goes.
 */
#include "veltomodel/instance_editor_state.hpp"

#include <gtest/gtest.h>

#include <veltocore/instances/instance_store.hpp>

#include "model_fixture.hpp"

namespace {

using namespace velto;
using velto::testing::ModelFixture;

class InstanceEditorStateTest : public ModelFixture {
protected:
    // An add sheet typed out for the fake server.
    std::unique_ptr<InstanceEditorState> addSheet(const std::string& secret) {
        // Filled with the fake server's URL and client ID, so only the secret varies between
        // tests.
        auto state = std::make_unique<InstanceEditorState>(model(), std::nullopt, std::nullopt);
        state->form.name = "Fake Jamf";
        state->form.url = m_server.baseUrl();
        state->form.clientID = m_server.clientId();
        state->form.secret = secret;
        return state;
    }
    // A failed write of the instance list: a folder where the file goes.
    void blockInstanceList() {
        // The child "x" makes the folder non-empty, and unblockInstanceList uses remove_all for
        // that reason.
        std::filesystem::remove(supportFolder() / "instances.json");
        std::filesystem::create_directories(supportFolder() / "instances.json" / "x");
    }
    void unblockInstanceList() { std::filesystem::remove_all(supportFolder() / "instances.json"); }
    std::optional<std::string> keyringSecret(const InstanceConfig& instance) {
        // Reads the secret filed under the instance's keyring account; nullopt when none is
        // stored.
        return model().instanceService().credentials().keychain().string(CredentialStore::account(instance));
    }
};

TEST_F(InstanceEditorStateTest, ConnectionTestShowsTheVersionThenAFailure) {
    auto state = addSheet(m_server.clientSecret());
    int ended = 0;
    // While a test runs, canTest is false and a second call is ignored, so `ended` reaches only 1.
    state->test([&] { ++ended; });
    EXPECT_TRUE(state->testing());
    EXPECT_FALSE(state->canTest());
    state->test([&] { ++ended; });  // ignored while one runs
    m_main.runUntil([&] { return ended > 0; });
    settle();
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(state->testing());
    EXPECT_FALSE(state->testFailed());
    EXPECT_EQ(state->testResult(), std::optional<std::string>("Connected. Jamf Pro 11.12.1-t1734000000."));

    state->form.secret = "wrong";
    // The previous result stays visible until the new outcome arrives.
    state->test([&] { ++ended; });
    EXPECT_EQ(state->testResult(), std::optional<std::string>("Connected. Jamf Pro 11.12.1-t1734000000."));
    m_main.runUntil([&] { return ended > 1; });
    settle();
    EXPECT_TRUE(state->testFailed());
    ASSERT_TRUE(state->testResult());
    // A failure replaces the text with a non-empty message that lacks "Connected". A test stores
    // neither an instance nor a secret.
    EXPECT_EQ(state->testResult()->find("Connected"), std::string::npos);
    EXPECT_FALSE(state->testResult()->empty());
    EXPECT_FALSE(state->error());
    EXPECT_TRUE(model().instanceService().instances->empty());  // a test stores nothing
    EXPECT_FALSE(keyringSecret(state->form.draft()));
}

TEST_F(InstanceEditorStateTest, ANewInstanceWithoutSecretFailsItsTest) {
    // A new instance cannot be saved without a secret, but it can still be tested, and that test
    // fails.
    auto state = addSheet("");
    EXPECT_FALSE(state->form.canSave());
    ASSERT_TRUE(state->canTest());
    bool ended = false;
    state->test([&] { ended = true; });
    m_main.runUntil([&] { return ended; });
    settle();
    EXPECT_TRUE(state->testFailed());
}

// Destroying a state, or calling discardPendingTest, drops the outcome. The callback never runs,
// and the discarded state shows no result and no test in progress.
TEST_F(InstanceEditorStateTest, AnOutcomeArrivingAfterTheSheetClosedIsDropped) {
    int ended = 0;
    auto closed = addSheet(m_server.clientSecret());
    closed->test([&] { ++ended; });
    closed.reset();
    auto discarded = addSheet(m_server.clientSecret());
    discarded->test([&] { ++ended; });
    discarded->discardPendingTest();
    settle();
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(discarded->testResult());
    EXPECT_FALSE(discarded->testing());
}

TEST_F(InstanceEditorStateTest, SavingAddsSelectsAndKeepsTheSecretInTheKeyring) {
    auto state = addSheet("typed secret");
    // Saving adds an instance equal to the draft, selects its id and files the typed secret under
    // it.
    ASSERT_TRUE(state->save());
    ASSERT_EQ(model().instanceService().instances->size(), 1u);
    const InstanceConfig saved = model().instanceService().instances->front();
    EXPECT_EQ(saved, state->form.draft());
    EXPECT_EQ(*model().instanceService().selection, std::optional(saved.id));
    EXPECT_EQ(keyringSecret(saved), std::optional<std::string>("typed secret"));
    EXPECT_FALSE(state->error());
    settle();
}

// Both saves use the form's one id, so the second replaces the first and its name and secret win.
TEST_F(InstanceEditorStateTest, TwoSavesOfOneSheetStoreOneInstance) {
    auto state = addSheet("one");
    ASSERT_TRUE(state->save());
    state->form.name = "Renamed";
    state->form.secret = "two";
    ASSERT_TRUE(state->save());
    const std::vector<InstanceConfig> stored = InstanceStore(supportFolder()).load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Renamed");
    EXPECT_EQ(keyringSecret(stored[0]), std::optional<std::string>("two"));
    settle();
}

TEST_F(InstanceEditorStateTest, PlainHttpToAnotherHostIsRefusedWithItsReason) {
    auto state = addSheet("typed secret");
    state->form.url = "http://10.1.2.3:8080";
    // The state refuses a cleartext URL with its reason before anything is stored. The service
    // also throws invalid_argument for that draft and writes nothing.
    EXPECT_FALSE(state->save());
    EXPECT_EQ(state->error(), std::optional<std::string>(InstanceEditorForm::kCleartextURLMessage));
    EXPECT_TRUE(model().instanceService().instances->empty());
    EXPECT_FALSE(keyringSecret(state->form.draft()));
    EXPECT_THROW(model().instanceService().save(state->form.draft(), std::nullopt), std::invalid_argument);
    EXPECT_TRUE(InstanceStore(supportFolder()).load().empty());
}

// A failed write returns false with a message and keeps the typed secret in the form. No instance
// or secret is left under the new id. After unblocking, the retry stores under that same id.
TEST_F(InstanceEditorStateTest, AFailedSaveShowsItsErrorAndTheRetryKeepsTheId) {
    auto state = addSheet("typed secret");
    blockInstanceList();
    EXPECT_FALSE(state->save());
    ASSERT_TRUE(state->error());
    EXPECT_FALSE(state->error()->empty());
    EXPECT_EQ(state->form.secret, "typed secret");
    EXPECT_TRUE(model().instanceService().instances->empty());
    EXPECT_FALSE(keyringSecret(state->form.draft()));  // no secret under an id nobody uses

    unblockInstanceList();
    ASSERT_TRUE(state->save());
    const std::vector<InstanceConfig> stored = InstanceStore(supportFolder()).load();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, state->form.draft().id);
    EXPECT_EQ(keyringSecret(stored[0]), std::optional<std::string>("typed secret"));
    settle();
}

TEST_F(InstanceEditorStateTest, EditingWithAnEmptySecretKeepsTheStoredOne) {
    auto adding = addSheet("stored secret");
    ASSERT_TRUE(adding->save());
    const InstanceConfig saved = model().instanceService().instances->front();

    // Editing with an empty secret renames the instance and leaves the stored keyring secret as it
    // was.
    InstanceEditorState editing(model(), saved, std::nullopt);
    EXPECT_EQ(editing.form.secret, "");
    editing.form.name = "Fake Jamf (lab)";
    ASSERT_TRUE(editing.save());
    ASSERT_EQ(model().instanceService().instances->size(), 1u);
    EXPECT_EQ(model().instanceService().instances->front().id, saved.id);
    EXPECT_EQ(model().instanceService().instances->front().name, "Fake Jamf (lab)");
    EXPECT_EQ(keyringSecret(saved), std::optional<std::string>("stored secret"));
    settle();
}

TEST_F(InstanceEditorStateTest, SettingUpAFolderInstanceKeepsItsId) {
    InstanceConfig found;
    found.id = orlim::Uuid::random();
    found.name = "Old Lab";
    found.url = m_server.baseUrl();
    // A prefill found without a client ID saves in setUp mode, keeping its id and name and
    // selecting it.
    InstanceEditorState state(model(), std::nullopt, found);
    state.form.clientID = m_server.clientId();
    state.form.secret = m_server.clientSecret();
    ASSERT_TRUE(state.save());
    ASSERT_EQ(model().instanceService().instances->size(), 1u);
    EXPECT_EQ(model().instanceService().instances->front().id, found.id);
    EXPECT_EQ(model().instanceService().instances->front().name, "Old Lab");
    EXPECT_EQ(*model().instanceService().selection, std::optional(found.id));
    settle();
}

TEST_F(InstanceEditorStateTest, AnInvalidFormIsNeitherTestedNorSaved) {
    InstanceEditorState state(model(), std::nullopt, std::nullopt);
    state.form.url = "https://";
    state.form.clientID = "client";
    state.form.secret = "s";
    state.test({});
    EXPECT_FALSE(state.testing());
    EXPECT_FALSE(state.save());
    EXPECT_FALSE(state.error());
    EXPECT_TRUE(model().instanceService().instances->empty());
    EXPECT_FALSE(std::filesystem::exists(supportFolder() / "instances.json"));
}

TEST_F(InstanceEditorStateTest, ClosingAfterAFailedSaveRemovesNothingSavedBefore) {
    auto adding = addSheet("stored secret");
    ASSERT_TRUE(adding->save());
    const InstanceConfig saved = model().instanceService().instances->front();
    auto editing = std::make_unique<InstanceEditorState>(model(), saved, std::nullopt);
    editing->form.secret = "new secret";
    blockInstanceList();
    // The edit's new secret fails along with the write. After the state is destroyed and the list
    // restored and reloaded, the instance still has a secret.
    EXPECT_FALSE(editing->save());
    editing.reset();
    unblockInstanceList();
    InstanceStore(supportFolder()).save({saved});
    model().instanceService().reload();
    ASSERT_EQ(model().instanceService().instances->size(), 1u);
    EXPECT_TRUE(keyringSecret(saved).has_value());
    settle();
}

// The model's own side of a failed save.
using AppModelSaveTest = InstanceEditorStateTest;

TEST_F(AppModelSaveTest, ANewSecretGoesAgainWhenTheListCannotBeWritten) {
    // Only the draft is kept, since the temporary sheet is destroyed at the end of this statement.
    InstanceConfig fresh = addSheet("")->form.draft();
    blockInstanceList();
    // When the list cannot be written, saving a new instance throws. It leaves no secret in the
    // keyring and no selection.
    EXPECT_ANY_THROW(model().instanceService().save(fresh, "new secret"));
    EXPECT_FALSE(keyringSecret(fresh));
    EXPECT_FALSE(model().instanceService().selection->has_value());
    settle();
}

TEST_F(AppModelSaveTest, AStoredSecretStaysWhenTheListCannotBeWritten) {
    InstanceConfig mine = addSheet("")->form.draft();
    model().instanceService().save(mine, "first");
    blockInstanceList();
    // For an instance already stored, a failed write still leaves the new secret "second". An
    // empty secret then changes nothing.
    EXPECT_ANY_THROW(model().instanceService().save(mine, "second"));
    EXPECT_EQ(keyringSecret(mine), std::optional<std::string>("second"));
    EXPECT_ANY_THROW(model().instanceService().save(mine, ""));
    EXPECT_EQ(keyringSecret(mine), std::optional<std::string>("second"));
    settle();
}

}  // namespace
