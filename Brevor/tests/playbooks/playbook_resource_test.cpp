/*
 * Checks the playbook resource types: a PlaybookResource wrapper over six record kinds, how it
 * compares and hashes, how YAML decoding keeps only each kind's own keys, and how each record
 * converts to what the server API takes. Records keep undeclared optional fields apart from
 * declared ones. Equality and hashing see that difference, and so does the YAML encoder, which
 * leaves undeclared keys out. Conversion either passes declared values through or fills fixed
 * defaults: toScript, toAttribute, toPackage (which takes a category id from the caller),
 * resolvedCriteria and toWrite each show which of the two they do.
 */
#include "brevor/playbooks/playbook_resource.hpp"

#include <gtest/gtest.h>

#include <array>
#include <unordered_set>

#include "brevor/playbooks/playbook_yaml.hpp"

namespace brevor {
namespace {

using State = PlaybookResourceState;
using Attribute = PlaybookComputerExtensionAttribute;

// Each case pairs a record with its display label and its type text. The loop checks the label,
// the round trip from kind to type text and back, that state defaults to present, and that the
// one-letter name is kept.
TEST(PlaybookResource, OffersNameStateAndLabelWhateverTheKind) {
    struct Case {
        PlaybookResource resource;
        const char* label;
        const char* type;
    } cases[] = {
        {PlaybookSmartGroup("g"), "Smart Group", "smartGroup"},
        {PlaybookPolicy("p"), "Policy", "policy"},
        {PlaybookScript("s"), "Script", "script"},
        {PlaybookConfigurationProfile("c"), "Configuration Profile", "configurationProfile"},
        {Attribute("e"), "Extension Attribute", "computerExtensionAttribute"},
        {PlaybookPackage("k", "k.pkg", 1), "Package", "package"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.resource.typeLabel(), c.label);
        EXPECT_EQ(PlaybookResource::typeText(c.resource.kind()), c.type);
        EXPECT_EQ(PlaybookResource::kindFromTypeText(c.type), c.resource.kind());
        EXPECT_EQ(c.resource.state(), State::present);
        EXPECT_EQ(c.resource.name().size(), 1u);
    }
    // Type text is matched exactly, so the capitalised "SmartGroup" maps to no kind; state raw
    // values follow the same rule ("Absent" is rejected, "absent" is read).
    EXPECT_EQ(PlaybookResource::kindFromTypeText("SmartGroup"), std::nullopt);
    // State is the eighth script argument, and the wrapper reports it as given.
    EXPECT_EQ(PlaybookResource(PlaybookScript("s", {}, {}, {}, {}, {}, {}, State::absent)).state(), State::absent);
    EXPECT_EQ(playbookResourceStateFromRawValue("Absent"), std::nullopt);
    EXPECT_EQ(playbookResourceStateFromRawValue("absent"), State::absent);
}

// An explicit present and an undeclared state both report present from state(), yet equality
// compares the optional field itself. So the two groups differ, as do enabled false against no
// enabled, a policy against a profile of the same name, and an empty criteria list against no
// list.
TEST(PlaybookResource, AnAbsentFieldEqualsOnlyAnAbsentField) {
    const PlaybookResource declared = PlaybookSmartGroup("Macs", {}, {}, State::present);
    const PlaybookResource undeclared = PlaybookSmartGroup("Macs");
    EXPECT_EQ(declared.state(), undeclared.state());
    EXPECT_NE(declared, undeclared);
    EXPECT_NE(PlaybookResource(PlaybookPolicy("p", false)), PlaybookResource(PlaybookPolicy("p")));
    EXPECT_NE(PlaybookResource(PlaybookPolicy("p")), PlaybookResource(PlaybookConfigurationProfile("p")));
    PlaybookSmartGroup empty("Macs");
    empty.criteria = std::vector<PlaybookSmartGroupCriterion>{};
    EXPECT_NE(PlaybookResource(empty), undeclared);

    // Hashing agrees with equality: undeclared and the second PlaybookSmartGroup("Macs") collapse
    // into one entry, so four insertions leave three.
    std::unordered_set<PlaybookResource> set{declared, undeclared, PlaybookResource(empty), PlaybookSmartGroup("Macs")};
    EXPECT_EQ(set.size(), 3u);
}

// fileName belongs to packages, so the script drops it, and description: null reads as undeclared.
// Neither key comes back out of encode, while priority AFTER decodes to after and encodes back as
// AFTER.
TEST(PlaybookResource, ReadsTheKeysOfItsOwnKindOnly) {
    const Playbook playbook = PlaybookYAML::decode(R"(
name: p
resources:
  - {type: script, name: s, fileName: s.pkg, priority: AFTER}
  - {type: smartGroup, name: g, description: null, criteria: [{field: f, searchType: is, value: v}]}
)");
    // The script's fourth constructor argument is its priority.
    EXPECT_EQ(playbook.resources[0], PlaybookResource(PlaybookScript("s", {}, {}, PlaybookScript::Priority::after)));
    EXPECT_EQ(PlaybookYAML::encode(playbook),
              "name: p\nresources:\n- type: script\n  name: s\n  priority: AFTER\n- type: smartGroup\n  name: g\n"
              "  criteria:\n  - field: f\n    searchType: is\n    value: v\n");
}

// The record is new to the server, so id is empty. Undeclared optionals stay nullopt, and the
// category travels by name only, with categoryId left nullopt. Parameters cannot be declared and
// stay nullopt even on a full record.
TEST(PlaybookResourceConversion, ScriptKeepsWhatIsDeclared) {
    const Script bare = PlaybookScript("Rename").toScript();
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.name, "Rename");
    EXPECT_EQ(bare.priority, std::nullopt);
    EXPECT_EQ(bare.info, std::nullopt);

    const Script full =
        PlaybookScript("Rename", "i", "n", Script::Priority::atReboot, "Maintenance", "14", "echo", State::absent)
            .toScript();
    EXPECT_EQ(full.priority, Script::Priority::atReboot);
    EXPECT_EQ(full.info, "i");
    EXPECT_EQ(full.notes, "n");
    EXPECT_EQ(full.categoryName, "Maintenance");
    EXPECT_EQ(full.categoryId, std::nullopt);
    EXPECT_EQ(full.osRequirements, "14");
    EXPECT_EQ(full.scriptContents, "echo");
    EXPECT_EQ(full.parameter4, std::nullopt);
    EXPECT_EQ(full.parameter11, std::nullopt);
}

// Unlike a script, an undeclared attribute gets fixed defaults: string data type, enabled, general
// display and text input. The remaining optionals stay nullopt.
TEST(PlaybookResourceConversion, ExtensionAttributeDefaultsWhatIsUndeclared) {
    using EA = ComputerExtensionAttribute;
    const EA bare = Attribute("Battery").toAttribute();
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.name, "Battery");
    EXPECT_EQ(bare.dataType, EA::DataType::string);
    EXPECT_TRUE(bare.enabled);
    EXPECT_EQ(bare.inventoryDisplayType, EA::InventoryDisplayType::general);
    EXPECT_EQ(bare.inputType, EA::InputType::text);
    EXPECT_EQ(bare.popupMenuChoices, std::nullopt);
    EXPECT_EQ(bare.ldapExtensionAttributeAllowed, std::nullopt);
    EXPECT_EQ(bare.manageExistingData, std::nullopt);

    const EA declared = Attribute("Battery", "d", EA::DataType::date, false, EA::InventoryDisplayType::purchasing,
                                  EA::InputType::directoryServiceAttributeMapping, "s",
                                  std::vector<std::string>{"a"}, "mail")
                            .toAttribute();
    EXPECT_FALSE(declared.enabled);
    EXPECT_EQ(declared.description, "d");
    EXPECT_EQ(declared.dataType, EA::DataType::date);
    EXPECT_EQ(declared.inventoryDisplayType, EA::InventoryDisplayType::purchasing);
    EXPECT_EQ(declared.inputType, EA::InputType::directoryServiceAttributeMapping);
    EXPECT_EQ(declared.scriptContents, "s");
    EXPECT_EQ(declared.popupMenuChoices, std::vector<std::string>{"a"});
    EXPECT_EQ(declared.ldapAttributeMapping, "mail");
}

// The category id comes only from the toPackage argument. The fourth constructor argument
// ("Ignored here") does not reach categoryId, and every undeclared flag becomes false.
TEST(PlaybookResourceConversion, PackageFlagsDefaultToFalseAndTheCategoryIsTheCallers) {
    const Package bare = PlaybookPackage("Office", "Office.pkg", 10, "Ignored here").toPackage("-1");
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.packageName, "Office");
    EXPECT_EQ(bare.fileName, "Office.pkg");
    EXPECT_EQ(bare.categoryId, "-1");
    EXPECT_EQ(bare.priority, 10);
    for (bool flag : {bare.fillUserTemplate, bare.rebootRequired, bare.osInstall, bare.suppressUpdates,
                      bare.suppressFromDock, bare.suppressEula, bare.suppressRegistration}) {
        EXPECT_FALSE(flag);
    }
    EXPECT_EQ(bare.info, std::nullopt);
    EXPECT_EQ(bare.fillExistingUsers, std::nullopt);
    EXPECT_EQ(bare.swu, std::nullopt);
    EXPECT_EQ(bare.size, std::nullopt);

    const Package full =
        PlaybookPackage("Office", "Office.pkg", 3, {}, "i", "n", "13", true, true, true, true, true, true, true)
            .toPackage("7");
    EXPECT_EQ(full.categoryId, "7");
    EXPECT_EQ(full.info, "i");
    EXPECT_EQ(full.notes, "n");
    EXPECT_EQ(full.osRequirements, "13");
    for (bool flag : {full.fillUserTemplate, full.rebootRequired, full.osInstall, full.suppressUpdates,
                      full.suppressFromDock, full.suppressEula, full.suppressRegistration}) {
        EXPECT_TRUE(flag);
    }
}


// resolvedCriteria numbers criteria by position from 0 and uses and_ when no join is declared.
// Parentheses are carried over as declared. For example, "OS" declares or_ and an opening
// parenthesis, so it resolves to priority 1, or_, true, nullopt, and "RAM" declares only a closing
// false.
TEST(PlaybookResourceConversion, CriteriaResolveToPrioritiesInOrderWithAndAsTheDefaultJoin) {
    using AndOr = SmartGroupCriterion::AndOr;
    EXPECT_TRUE(PlaybookSmartGroup("g").resolvedCriteria().empty());

    PlaybookSmartGroup group("g");
    group.criteria = std::vector<PlaybookSmartGroupCriterion>{
        {"Model", "is", "Mac"}, {"OS", "like", "14.", AndOr::or_, true}, {"RAM", "more than", "8", {}, {}, false}};
    const auto resolved = group.resolvedCriteria();
    ASSERT_EQ(resolved.size(), 3u);
    EXPECT_EQ(resolved[0], (SmartGroupCriterion{"Model", 0, AndOr::and_, "is", "Mac", std::nullopt, std::nullopt}));
    EXPECT_EQ(resolved[1], (SmartGroupCriterion{"OS", 1, AndOr::or_, "like", "14.", true, std::nullopt}));
    EXPECT_EQ(resolved[2], (SmartGroupCriterion{"RAM", 2, AndOr::and_, "more than", "8", std::nullopt, false}));
}

TEST(PlaybookResourceConversion, PolicyTriggersComeFromTheFlagsOrElseTheTriggerWord) {
    struct Case {
        const char* what;
        PlaybookPolicy policy;
        std::array<bool, 5> flags;  // checkin, enrollment complete, login, network state changed, startup
        std::optional<std::string> other;
    };
    // The policy's third argument is the trigger word.
    auto withWord = [](std::optional<std::string> word) { return PlaybookPolicy("p", {}, std::move(word)); };
    PlaybookPolicy startupButLogin = withWord("STARTUP");
    startupButLogin.triggerLogin = false;
    PlaybookPolicy loginAndOther = withWord("LOGIN");
    loginAndOther.triggerOther = "custom";
    PlaybookPolicy flagsOnly("p");
    flagsOnly.triggerCheckin = true;
    flagsOnly.triggerNetworkStateChanged = true;
    // A word matches one of the five flags whatever its letter case. Any other word, the empty one
    // included, becomes triggerOther with its case kept. Once any flag or triggerOther is
    // declared, the word is ignored: startupButLogin declares only triggerLogin false and so gets
    // no startup trigger.
    const Case cases[] = {
        {"nothing declared", PlaybookPolicy("p"), {}, std::nullopt},
        {"lower-case word", withWord("checkin"), {true, false, false, false, false}, std::nullopt},
        {"mixed-case word", withWord("Enrollment_Complete"), {false, true, false, false, false}, std::nullopt},
        {"network word", withWord("network_state_changed"), {false, false, false, true, false}, std::nullopt},
        {"login word", withWord("Login"), {false, false, true, false, false}, std::nullopt},
        {"startup word", withWord("startup"), {false, false, false, false, true}, std::nullopt},
        {"a custom event keeps its case", withWord("MyEvent"), {}, "MyEvent"},
        {"the empty word is a custom event", withWord(""), {}, ""},
        {"a declared flag wins over the word", startupButLogin, {}, std::nullopt},
        {"a declared other trigger wins over the word", loginAndOther, {}, "custom"},
        {"flags as declared", flagsOnly, {true, false, false, true, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        const PolicyGeneralWrite write = c.policy.toWrite();
        const std::array<bool, 5> flags{write.triggerCheckin, write.triggerEnrollmentComplete, write.triggerLogin,
                                        write.triggerNetworkStateChanged, write.triggerStartup};
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_EQ(write.triggerOther, c.other) << c.what;
        // An undeclared enabled is written as false.
        EXPECT_FALSE(write.enabled) << c.what;
    }
}

// Frequency is the tenth argument and categoryName the eleventh; both pass through unchanged, and
// nullopt when not declared.
TEST(PlaybookResourceConversion, PolicyKeepsNameFrequencyAndCategoryAsDeclared) {
    const PolicyGeneralWrite bare = PlaybookPolicy("Inventory").toWrite();
    EXPECT_EQ(bare.name, "Inventory");
    EXPECT_EQ(bare.frequency, std::nullopt);
    EXPECT_EQ(bare.categoryName, std::nullopt);

    const PolicyGeneralWrite full =
        PlaybookPolicy("Inventory", true, {}, {}, {}, {}, {}, {}, {}, "Ongoing", "Maintenance").toWrite();
    EXPECT_TRUE(full.enabled);
    EXPECT_EQ(full.frequency, "Ongoing");
    EXPECT_EQ(full.categoryName, "Maintenance");
}

}  // namespace
}  // namespace brevor
