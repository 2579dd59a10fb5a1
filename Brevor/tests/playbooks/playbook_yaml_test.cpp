/*
 * Checks that PlaybookYAML::encode and PlaybookYAML::decode turn a Playbook into YAML and back.
 * Every resource kind and schedule must round trip, and encoding must write only declared keys in
 * a fixed order. On reading, scalars take their type from the field that receives them, and every
 * failure is a PlaybookYAMLError whose message names the path to the bad value, such as
 * "resources.Index 2.name". Decode also refuses text that is not a single well-formed document or
 * that exceeds its bounds on size, nesting, anchors, nodes, alias expansion, %TAG directives and
 * tag bytes, and some of those cases are timed. Helpers turn each outcome into a string, so each
 * case compares one line of text.
 */
#include "brevor/playbooks/playbook_yaml.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace brevor {
namespace {

using State = PlaybookResourceState;
using AndOr = PlaybookSmartGroupCriterion::AndOr;
using Attribute = PlaybookComputerExtensionAttribute;

// A playbook with a fixed name, no description and no schedule, around the given resources.
Playbook withResources(std::vector<PlaybookResource> resources) {
    return Playbook("Fleet baseline", std::nullopt, std::nullopt, std::move(resources));
}

// The message decode fails with, or "decoded" when it does not fail.
std::string decodeFailure(const std::string& text) {
    // Only PlaybookYAMLError is caught, so any other exception escapes and fails the test.
    try {
        PlaybookYAML::decode(text);
        return "decoded";
    } catch (const PlaybookYAMLError& error) {
        return error.message();
    }
}

// A round trip must hold three ways: the decoded value is equal, its hash matches, and encoding it
// again gives the same text, so the writer's output is stable.
void expectRoundTrip(const Playbook& playbook) {
    const std::string text = PlaybookYAML::encode(playbook);
    // A placeholder that the decode replaces.
    Playbook back("");
    // If decode throws, the ASSERT returns from this helper, so the later checks are skipped.
    ASSERT_NO_THROW(back = PlaybookYAML::decode(text)) << text;
    EXPECT_EQ(back, playbook) << text;
    EXPECT_EQ(std::hash<Playbook>{}(back), std::hash<Playbook>{}(playbook));
    EXPECT_EQ(PlaybookYAML::encode(back), text);
}

// Each kind with only the fields its constructor requires; a package also needs a file name and a
// priority, which decode reports as missing otherwise.
std::vector<PlaybookResource> everyKindBare() {
    return {PlaybookSmartGroup("Sonoma Macs"),
            PlaybookPolicy("Install Office"),
            PlaybookScript("Rename Mac"),
            PlaybookConfigurationProfile("Wi-Fi"),
            Attribute("Battery health"),
            PlaybookPackage("Office", "Office.pkg", 10)};
}

// Each kind with every optional field set, including a negative package priority, non-default
// enumeration values, and a criterion whose value is empty.
std::vector<PlaybookResource> everyKindFull() {
    return {
        PlaybookSmartGroup("Sonoma Macs", "Macs on macOS 14",
                           std::vector<PlaybookSmartGroupCriterion>{
                               {"Operating System Version", "like", "14.", AndOr::and_, true, false},
                               {"Model", "is", "MacBook Pro", AndOr::or_, false, true},
                               {"Serial Number", "is not", ""}},
                           State::present),
        PlaybookPolicy("Install Office", true, "CHECKIN", false, true, false, true, false, "office-now",
                       "Once per computer", "Productivity", State::absent),
        PlaybookScript("Rename Mac", "Renames the Mac", "See the wiki", PlaybookScript::Priority::atReboot,
                       "Maintenance", "14.0", "#!/bin/sh\nscutil --set ComputerName \"$4\"\n", State::present),
        PlaybookConfigurationProfile("Wi-Fi", "Office network", "Install Automatically", false, "computer",
                                     "Networking", "<plist version=\"1.0\"><dict/></plist>", State::absent),
        Attribute("Battery health", "Cycle count", Attribute::DataType::integer, false,
                  Attribute::InventoryDisplayType::hardware, Attribute::InputType::popup, "#!/bin/sh\necho 1",
                  std::vector<std::string>{"Good", "Fair", "Replace soon"}, "batteryHealth", State::present),
        PlaybookPackage("Office", "Office.pkg", -3, "Productivity", "Suite", "Licensed", "13.0", true, false, true,
                        false, true, false, true, State::absent),
    };
}

TEST(PlaybookYAMLRoundTrip, EveryKindWithOptionalFieldsAbsentAndPresent) {
    // Each resource is checked alone and then all together; SCOPED_TRACE adds the resource's type
    // label to any failure inside the loop.
    for (const auto& resources : {everyKindBare(), everyKindFull()}) {
        for (const auto& resource : resources) {
            SCOPED_TRACE(std::string(resource.typeLabel()));
            expectRoundTrip(withResources({resource}));
        }
        expectRoundTrip(withResources(resources));
    }
    auto group = PlaybookSmartGroup("Everyone");
    group.criteria = std::vector<PlaybookSmartGroupCriterion>{};  // declared empty, not absent
    auto attribute = Attribute("No choices");
    // As with the criteria, an empty list of choices must read back as empty, not as absent.
    attribute.popupMenuChoices = std::vector<std::string>{};
    expectRoundTrip(withResources({group, attribute}));
}

TEST(PlaybookYAMLRoundTrip, DocumentAndEverySchedule) {
    using R = PlaybookSchedule::Recurrence;
    // With no resources, the list is written as "[]".
    expectRoundTrip(Playbook("Empty"));
    for (const auto& schedule :
         {PlaybookSchedule(R::once, "09:00", std::nullopt, std::nullopt, "2030-01-15"), PlaybookSchedule(R::daily, "9:30"),
          PlaybookSchedule(R::weekly, "23:59", 7), PlaybookSchedule(R::monthly, "00:00", std::nullopt, 31),
          PlaybookSchedule(R::weekly, "", -1, 40, "")}) {
        expectRoundTrip(Playbook("Nightly", "Runs \"nightly\"", schedule, everyKindBare()));
    }
}

// Absent optionals are left out. The keys come in the order name, description, schedule,
// resources; sequence items start at the margin with "- " and their keys are indented by two
// spaces.
TEST(PlaybookYAMLWriting, WritesOnlyDeclaredKeysInTheirOrder) {
    EXPECT_EQ(PlaybookYAML::encode(withResources({PlaybookPolicy("Install Office")})),
              "name: Fleet baseline\nresources:\n- type: policy\n  name: Install Office\n");
    EXPECT_EQ(PlaybookYAML::encode(Playbook("Empty")), "name: Empty\nresources: []\n");
    const std::string full = PlaybookYAML::encode(
        Playbook("P", "D", PlaybookSchedule(PlaybookSchedule::Recurrence::weekly, "09:00", 2),
                 {PlaybookPackage("Office", "Office.pkg", 10, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  true)}));
    EXPECT_EQ(full,
              "name: P\ndescription: D\nschedule:\n  recurrence: weekly\n  time: 09:00\n  dayOfWeek: 2\n"
              "resources:\n- type: package\n  name: Office\n  fileName: Office.pkg\n  priority: 10\n"
              "  fillUserTemplate: true\n");
}

TEST(PlaybookYAMLReading, ReadsScalarsByTheFieldThatTakesThem) {
    // The field decides how a scalar is read. Plain 123 and true become text for name and
    // description, while Yes, OFF, on and NO become Booleans for Boolean fields. +10 is the
    // integer 10. For optional text, ~, null and an empty value mean absent, but the quoted "null"
    // and 'NULL' stay text. Unknown keys, including a key of another resource kind, are ignored,
    // and so are tags, so !!int 12 still reads as the text "12".
    const Playbook playbook = PlaybookYAML::decode(R"(
name: 123
description: true
extra: ignored
resources:
  - type: policy
    name: Yes
    enabled: Yes
    triggerLogin: OFF
    triggerStartup: on
    triggerCheckin: NO
    fileName: not a policy key
    state: absent
  - type: package
    name: "null"
    fileName: ""
    priority: +10
    info: ~
    notes: null
    osRequirements:
    categoryName: 'NULL'
  - type: smartGroup
    name: !custom Tagged
    description: !!int 12
    criteria:
      - {field: Model, searchType: is, value: "~"}
)");
    EXPECT_EQ(playbook.name, "123");
    EXPECT_EQ(playbook.description, "true");
    ASSERT_EQ(playbook.resources.size(), 3u);
    PlaybookPolicy policy("Yes", true);
    policy.triggerLogin = false;
    policy.triggerStartup = true;
    policy.triggerCheckin = false;
    policy.state = State::absent;
    EXPECT_EQ(playbook.resources[0], PlaybookResource(policy));
    PlaybookPackage package("null", "", 10);
    package.categoryName = "NULL";
    EXPECT_EQ(playbook.resources[1], PlaybookResource(package));
    // A resource that states no state reads as present.
    EXPECT_EQ(playbook.resources[1].state(), State::present);
    EXPECT_EQ(playbook.resources[2],
              PlaybookResource(PlaybookSmartGroup("Tagged", "12",
                                                  std::vector<PlaybookSmartGroupCriterion>{{"Model", "is", "~"}})));
}

TEST(PlaybookYAMLReading, ReadsIntegersAsDecimal64Bit) {
    // Builds a minimal package around the given priority text and returns the decoded number as
    // text, or the error message.
    const auto priority = [](const std::string& text) {
        const std::string yaml =
            "name: p\nresources:\n- type: package\n  name: n\n  fileName: f\n  priority: " + text + "\n";
        try {
            return std::to_string(PlaybookYAML::decode(yaml).resources[0].as<PlaybookPackage>().priority);
        } catch (const PlaybookYAMLError& error) {
            return error.message();
        }
    };
    EXPECT_EQ(priority("9223372036854775807"), "9223372036854775807");
    EXPECT_EQ(priority("-9223372036854775808"), "-9223372036854775808");
    // Leading zeros read as decimal, so 007 is 7.
    EXPECT_EQ(priority("007"), "7");
    const std::string prefix = "Invalid playbook YAML: resources.Index 0.priority: ";
    // The 64-bit signed range is exact: its two ends decode, and one past either end is refused
    // with its own message.
    EXPECT_EQ(priority("9223372036854775808"), prefix + "The integer \"9223372036854775808\" does not fit in 64 bits.");
    EXPECT_EQ(priority("-9223372036854775809"),
              prefix + "The integer \"-9223372036854775809\" does not fit in 64 bits.");
    for (const char* bad : {"1.5", "0x10", "1e3", "1_000", "ten", "'-'", "\"\""}) {
        // A result of 0 from rfind at position 0 means the message starts with the prefix. The
        // rest of the message, which quotes the value, is not pinned.
        EXPECT_EQ(priority(bad).rfind(prefix + "Expected an integer but found", 0), 0u) << bad;
    }
}

TEST(PlaybookYAMLReading, FailsWithThePathToTheBadValue) {
    // A missing key is reported at the mapping that lacks it, with no key added to the path. Items
    // of a sequence appear as "Index n", counted from zero, and failures at the root have no path
    // at all.
    const std::string head = "name: p\nresources:\n";
    const std::string two = head + "- {type: script, name: a}\n- {type: script, name: b}\n";
    struct Case {
        std::string yaml;
        std::string message;
    } cases[] = {
        {"resources: []\n", "No value associated with key \"name\"."},
        {"name: p\n", "No value associated with key \"resources\"."},
        {"name:\nresources: []\n", "name: Expected a text but found null instead."},
        {"name: [a]\nresources: []\n", "name: Expected a text but found a sequence instead."},
        {"name: p\nresources: {}\n", "resources: Expected a sequence but found a mapping instead."},
        {"- a\n", "Expected a mapping but found a sequence instead."},
        {"", "Expected a mapping but found null instead."},
        {"# only a comment\n", "Expected a mapping but found null instead."},
        {"name: p\nresources: []\nschedule:\n  recurrence: hourly\n  time: '09:00'\n",
         "schedule.recurrence: \"hourly\" is not a valid recurrence."},
        {"name: p\nresources: []\nschedule:\n  recurrence: daily\n", "schedule: No value associated with key \"time\"."},
        {"name: p\nresources: []\nschedule:\n  recurrence: weekly\n  time: '09:00'\n  dayOfWeek: Monday\n",
         "schedule.dayOfWeek: Expected an integer but found \"Monday\" instead."},
        {"name: p\nresources: []\nschedule: daily\n", "schedule: Expected a mapping but found \"daily\" instead."},
        {two + "- {type: script, name: {first: c}}\n",
         "resources.Index 2.name: Expected a text but found a mapping instead."},
        {two + "- {type: script}\n", "resources.Index 2: No value associated with key \"name\"."},
        {head + "- {name: a}\n", "resources.Index 0: No value associated with key \"type\"."},
        {head + "- {type: SmartGroup, name: a}\n", "resources.Index 0.type: \"SmartGroup\" is not a valid resource type."},
        {head + "- {type: smartGroup, name: a, state: Absent}\n",
         "resources.Index 0.state: \"Absent\" is not a valid resource state."},
        {head + "- {type: package, name: a, fileName: a.pkg}\n",
         "resources.Index 0: No value associated with key \"priority\"."},
        {head + "- {type: package, name: a, priority: 1}\n",
         "resources.Index 0: No value associated with key \"fileName\"."},
        {head + "- {type: policy, name: a, enabled: maybe}\n",
         "resources.Index 0.enabled: Expected a Boolean but found \"maybe\" instead."},
        {head + "- {type: policy, name: a, enabled: [true]}\n",
         "resources.Index 0.enabled: Expected a Boolean but found a sequence instead."},
        {head + "- {type: script, name: a, priority: before}\n",
         "resources.Index 0.priority: \"before\" is not a valid script priority."},
        {head + "- {type: computerExtensionAttribute, name: a, dataType: string}\n",
         "resources.Index 0.dataType: \"string\" is not a valid data type."},
        {head + "- {type: computerExtensionAttribute, name: a, inventoryDisplayType: General}\n",
         "resources.Index 0.inventoryDisplayType: \"General\" is not a valid inventory display type."},
        {head + "- {type: computerExtensionAttribute, name: a, inputType: script}\n",
         "resources.Index 0.inputType: \"script\" is not a valid input type."},
        {head + "- {type: computerExtensionAttribute, name: a, popupMenuChoices: Good}\n",
         "resources.Index 0.popupMenuChoices: Expected a sequence but found \"Good\" instead."},
        {head + "- {type: computerExtensionAttribute, name: a, popupMenuChoices: [Good, ~]}\n",
         "resources.Index 0.popupMenuChoices.Index 1: Expected a text but found null instead."},
        {head + "- {type: smartGroup, name: a, criteria: x}\n",
         "resources.Index 0.criteria: Expected a sequence but found \"x\" instead."},
        {head + "- type: smartGroup\n  name: a\n  criteria:\n  - {field: f, searchType: is, value: v}\n"
                "  - {field: f, searchType: is}\n",
         "resources.Index 0.criteria.Index 1: No value associated with key \"value\"."},
        {head + "- type: smartGroup\n  name: a\n  criteria:\n  - {field: f, searchType: is, value: v, andOr: AND}\n",
         "resources.Index 0.criteria.Index 0.andOr: \"AND\" is not a valid criterion join (\"and\" or \"or\")."},
    };
    for (const auto& c : cases) {
        // Every message starts with the same prefix, followed by the path and the reason.
        EXPECT_EQ(decodeFailure(c.yaml), "Invalid playbook YAML: " + c.message) << c.yaml;
    }
}

TEST(PlaybookYAMLReading, RefusesTextThatIsNotOneWellFormedDocument) {
    struct Case {
        std::string yaml;
        std::string message;
    } cases[] = {
        {"name: a\nname: b\nresources: []\n", "the key \"name\" at line 2, column 1 repeats a key of its mapping"},
        {"name: p\nresources:\n- {type: script, name: a, info: x, info: y}\n",
         "the key \"info\" at line 3, column 36 repeats a key of its mapping"},
        {"name: p\nresources: []\nignored: {a: 1, a: 2}\n",
         "the key \"a\" at line 3, column 17 repeats a key of its mapping"},
        // A long key is quoted by its start.
        {"name: p\nresources: []\n? " + std::string(100000, 'k') + "\n: 1\n? " + std::string(100000, 'k') + "\n: 2\n",
         "the key \"" + std::string(40, 'k') + "\u2026\" at line 5, column 3 repeats a key of its mapping"},
        {"name: p\nresources: []\nx: {" + std::string(39, '.') + "\u00e9: 1, " + std::string(39, '.') + "\u00e9: 2}\n",
         "the key \"" + std::string(39, '.') + "\u2026\" at line 3, column 50 repeats a key of its mapping"},
        {"name: p\nresources: []\n? [a]\n: b\n", "a mapping key at line 3, column 3 is not a scalar"},
        {"name: p\nresources: []\n{a: 1}: b\n", "a mapping key at line 3, column 1 is not a scalar"},
        {"name: a\nresources: []\n---\nname: b\nresources: []\n",
         "the text holds more than one document (the second starts at line 3, column 1)"},
        {"name: p\nresources: &r [*r]\n", "an alias at line 2, column 12 refers to a node that contains it"},
        {"name: p\nresources: []\nloop: &m {self: *m}\n",
         "an alias at line 3, column 7 refers to a node that contains it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeFailure(c.yaml), "Invalid playbook YAML: " + c.message) << c.yaml;
    }
    // For these texts the message is not pinned word for word, only the prefix and a position
    // given as a line or a byte offset.
    for (const std::string& yaml : std::vector<std::string>{"name: *undefined\nresources: []\n",
                                                           "name: [unclosed\nresources: []\n",
                                                           "name: p\n\tresources: []\n", "name: \xff\nresources: []\n"}) {
        const std::string message = decodeFailure(yaml);
        EXPECT_EQ(message.rfind("Invalid playbook YAML: ", 0), 0u) << message;
        EXPECT_NE(message, "decoded");
        EXPECT_TRUE(message.find("line") != std::string::npos || message.find("byte") != std::string::npos)
            << message;
    }
}

// libyaml's scanner takes time that grows with the square of the nesting, so
// a mebibyte of brackets would take minutes without the depth limit.
TEST(PlaybookYAMLReading, RefusesCollectionsNestedTooDeep) {
    const std::string head = "name: p\nresources: []\nx: ";
    // The root mapping counts as one level, so 255 brackets nest 256 deep and pass. The 256th
    // bracket, in column 3 + 256 = 259, is the first to go deeper.
    EXPECT_EQ(decodeFailure(head + std::string(255, '[') + std::string(255, ']') + "\n"), "decoded");
    EXPECT_EQ(decodeFailure(head + std::string(256, '[') + std::string(256, ']') + "\n"),
              "Invalid playbook YAML: collections nest more than 256 deep at line 3, column 259");
    // Half of what is left of 1 MiB after the head and the final newline, so the depth limit, not
    // the size limit, refuses the text. The same column shows decode stops at the first excess.
    const std::size_t half = (1024 * 1024 - head.size() - 1) / 2;
    EXPECT_EQ(decodeFailure(head + std::string(half, '[') + std::string(half, ']') + "\n"),
              "Invalid playbook YAML: collections nest more than 256 deep at line 3, column 259");
    std::string mappings = head;
    for (int i = 0; i < 100000; ++i) {
        mappings += "{a: ";
    }
    // Each "{a: " takes four columns after the three of "x: ", so the 256th brace stands in column
    // 4 × 256 = 1024.
    EXPECT_EQ(decodeFailure(mappings + "1" + std::string(100000, '}') + "\n"),
              "Invalid playbook YAML: collections nest more than 256 deep at line 3, column 1024");
    std::string blocks = "name: p\nresources: []\nx:\n";
    for (int i = 0; i < 300000; ++i) {
        blocks += "- ";
    }
    // In block style each "- " takes two columns, so the 256th dash stands in column 2 × 255 + 1 =
    // 511.
    EXPECT_EQ(decodeFailure(blocks + "a\n"),
              "Invalid playbook YAML: collections nest more than 256 deep at line 4, column 511");
}

TEST(PlaybookYAMLReading, RefusesTextOverOneMebibyte) {
    const std::string body = "name: big\nresources: []\n";
    // The 2 subtracted accounts for the "#" and the final newline, which makes the text exactly 1
    // MiB.
    std::string exact = body + "#" + std::string(1024 * 1024 - body.size() - 2, 'x') + "\n";
    ASSERT_EQ(exact.size(), 1024u * 1024u);
    EXPECT_EQ(decodeFailure(exact), "decoded");
    exact += "\n";
    // The limit counts bytes and lets exactly 1 MiB through; the message quotes the actual size.
    EXPECT_EQ(decodeFailure(exact), "Invalid playbook YAML: the text is larger than 1 MiB (1048577 bytes)");
    std::string twoMiB = body + "#" + std::string(2 * 1024 * 1024 - body.size() - 2, 'x') + "\n";
    EXPECT_EQ(decodeFailure(twoMiB), "Invalid playbook YAML: the text is larger than 1 MiB (2097152 bytes)");
}

// Nine levels of ten aliases: a few hundred bytes that would expand into a
// thousand million nodes.
std::string aliasBomb(const std::string& where) {
    // The anchor l0 holds ten scalars and each later level lists the one before it ten times, so
    // l8 stands for 10^9 scalars.
    std::string yaml = "name: p\nresources: []\nl0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level < 9; ++level) {
        const std::string previous = "*l" + std::to_string(level - 1);
        yaml += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) {
            yaml += (i > 0 ? ", " : "") + previous;
        }
        yaml += "]\n";
    }
    return yaml + where;
}

TEST(PlaybookYAMLReading, BoundsAliasExpansion) {
    const std::string message = "Invalid playbook YAML: aliases expand the document by more than 100000 nodes";
    // The definitions alone already exceed the budget, with no use of l8 outside them.
    EXPECT_EQ(decodeFailure(aliasBomb("")), message);
    EXPECT_EQ(decodeFailure(aliasBomb("more: *l8\n")), message);
    // One long text repeated by aliases inside the node budget.
    std::string text = "name: p\nresources: []\nt: &t " + std::string(200 * 1024, 'x') + "\nmany: [";
    for (int i = 0; i < 100; ++i) {
        text += "*t, ";
    }
    EXPECT_EQ(decodeFailure(text + "]\n"),
              "Invalid playbook YAML: aliases expand the document by more than 16777216 bytes of text");
    // Aliases within the budget are read as copies.
    const Playbook shared = PlaybookYAML::decode(R"(
name: p
resources:
  - type: smartGroup
    name: a
    criteria: &c
      - {field: Model, searchType: is, value: Mac}
  - type: smartGroup
    name: b
    criteria: *c
)");
    ASSERT_EQ(shared.resources.size(), 2u);
    // Both groups get the same criteria from the one anchor.
    EXPECT_EQ(shared.resources[0].as<PlaybookSmartGroup>().criteria, shared.resources[1].as<PlaybookSmartGroup>().criteria);
}

// What decode gives: the playbook's name and resource count, or the message.
std::string decodeOutcome(const std::string& text) {
    try {
        const Playbook playbook = PlaybookYAML::decode(text);
        return "decoded \"" + playbook.name + "\", " + std::to_string(playbook.resources.size()) + " resources";
    } catch (const PlaybookYAMLError& error) {
        return error.message();
    }
}

// What encode then decode give: whether the playbook reads back equal, or the message.
std::string encodeOutcome(const Playbook& playbook) {
    try {
        return PlaybookYAML::decode(PlaybookYAML::encode(playbook)) == playbook ? "reads back equal" : "reads back changed";
    } catch (const PlaybookYAMLError& error) {
        return error.message();
    }
}

// `count` items of a flow sequence under an ignored key, each `item(i)`.
template <class Item>
std::string ignoredSequence(int count, Item item) {
    std::string yaml = "name: p\nresources: []\nx: [";
    for (int i = 0; i < count; ++i) {
        yaml += (i > 0 ? "," : "") + item(i);
    }
    return yaml + "]\n";
}

// Filled with `item` up to the 1 MiB that decode accepts.
std::string mebibyteOf(const std::string& open, const std::string& item, const std::string& close) {
    std::string yaml = "name: p\nresources: []\nx: " + open + item;
    // Adds ",item" only while the text, the comma, the item, the closing bracket and the newline
    // still fit in 1 MiB.
    while (yaml.size() + 1 + item.size() + close.size() + 1 <= 1024 * 1024) {
        yaml += "," + item;
    }
    return yaml + close + "\n";
}

// Texts that cost libyaml's loader time or memory out of proportion to their
// size, or that would read as something other than what their author meant.
TEST(PlaybookYAMLReading, HostileTexts) {
    const std::string invalid = "Invalid playbook YAML: ";
    const std::string notUtf8 = "Could not encode playbook to YAML: a text is not valid UTF-8";
    const auto letter = [](int) { return std::string("a"); };
    const auto anchor = [](int i) { return "&a" + std::to_string(i) + " v"; };
    // The document's own nodes: the root mapping, two keys and their values, the key x and its sequence.
    constexpr int kOwnNodes = 7;
    // The merge key would pull state and enabled into the policy; decode refuses it, with its
    // position, instead of dropping those pairs.
    const std::string merge = R"(
name: p
defaults: &defaults
  state: absent
  enabled: false
resources:
  - type: policy
    name: Old policy
    <<: *defaults
)";
    // A flow sequence under y holding count aliases of a99, the last of the anchors that
    // ignoredSequence(100, anchor) defines.
    const auto aliases = [](int count) {
        std::string yaml = "y: [*a99";
        for (int i = 1; i < count; ++i) {
            yaml += ",*a99";
        }
        return yaml + "]\n";
    };
    std::string keys = "name: p\nresources: []\nx: {k0";
    // A flow mapping of keys without values, grown until the text nears 1 MiB; each key adds a key
    // node and a null value node.
    for (int i = 1; keys.size() + 12 <= 1024 * 1024; ++i) {
        keys += ",k" + std::to_string(i);
    }
    keys += "}\n";
    const std::string bom = "\xEF\xBB\xBF";
    const auto script = [](const std::string& info) {
        return withResources({PlaybookScript("Rename Mac", info)});
    };
    auto attribute = Attribute("Battery");
    // The second choice is the surrogate bytes used again in the list case below.
    attribute.popupMenuChoices = std::vector<std::string>{"Good", "\xED\xBF\xBF"};
    struct Case {
        const char* what;
        std::string outcome;
        std::string expected;
    } cases[] = {
        // Anchors: libyaml compares each new anchor and each alias with the anchors before it.
        {"100 anchors", decodeOutcome(ignoredSequence(100, anchor)), "decoded \"p\", 0 resources"},
        {"101 anchors", decodeOutcome(ignoredSequence(101, anchor)),
         invalid + "the document defines more than 100 anchors"},
        {"100,000 anchors in 989 KB", decodeOutcome(ignoredSequence(100'000, anchor)),
         invalid + "the document defines more than 100 anchors"},
        {"100,000 aliases of the last of 100 anchors", decodeOutcome(ignoredSequence(100, anchor) + aliases(100'000)),
         "decoded \"p\", 0 resources"},
        {"100,001 aliases", decodeOutcome(ignoredSequence(100, anchor) + aliases(100'001)),
         invalid + "aliases expand the document by more than 100000 nodes"},
        // Nodes: libyaml keeps some hundred bytes for each.
        {"131,072 nodes", decodeOutcome(ignoredSequence(131'072 - kOwnNodes, letter)), "decoded \"p\", 0 resources"},
        {"131,073 nodes", decodeOutcome(ignoredSequence(131'073 - kOwnNodes, letter)),
         invalid + "the document has more than 131072 nodes"},
        {"1 MiB of [a,a,…]", decodeOutcome(mebibyteOf("[", "a", "]")), invalid + "the document has more than 131072 nodes"},
        {"1 MiB of [{},{},…]", decodeOutcome(mebibyteOf("[", "{}", "]")),
         invalid + "the document has more than 131072 nodes"},
        {"1 MiB of {k0,k1,…}", decodeOutcome(keys), invalid + "the document has more than 131072 nodes"},
        // Merge keys: the merged pairs would be dropped.
        {"a merge key", decodeOutcome(merge),
         invalid + "the merge key \"<<\" at line 9, column 5 is not supported: write the merged keys out in the mapping"},
        {"a merge key at the root", decodeOutcome("<<: {name: p}\nresources: []\n"),
         invalid + "the merge key \"<<\" at line 1, column 1 is not supported: write the merged keys out in the mapping"},
        {"a quoted \"<<\" key", decodeOutcome("name: p\n\"<<\": {state: absent}\nresources: []\n"),
         "decoded \"p\", 0 resources"},
        // A byte order mark.
        {"BOM, block style", decodeOutcome(bom + "name: p\nresources:\n- type: script\n  name: s\n"),
         "decoded \"p\", 1 resources"},
        {"BOM, flow style", decodeOutcome(bom + "{name: p, resources: []}"), "decoded \"p\", 0 resources"},
        {"BOM, then a byte that is not UTF-8", decodeOutcome(bom + "name: \xff\n"),
         invalid + "invalid leading UTF-8 octet at byte 9"},
        // Encoding: what decode would refuse.
        {"a surrogate", encodeOutcome(script("\xED\xA0\x80")), notUtf8},
        {"a surrogate in a list", encodeOutcome(withResources({attribute})), notUtf8},
        {"past U+10FFFF", encodeOutcome(script("\xF4\x90\x80\x80")), notUtf8},
        {"U+10FFFF", encodeOutcome(script("\xF4\x8F\xBF\xBF")), "reads back equal"},
        {"U+D7FF and U+E000", encodeOutcome(script("\xED\x9F\xBF \xEE\x80\x80")), "reads back equal"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.outcome, c.expected) << c.what;
    }
}

// Only the processor time of the calling thread counts, so time spent waiting on a loaded machine
// is left out; the result of clock_gettime is not checked.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Builds count directives, each with its own handle !a0!, !a1! and so on, and the prefix x.
std::string tagDirectives(int count) {
    std::string yaml;
    for (int i = 0; i < count; ++i) {
        yaml += "%TAG !a" + std::to_string(i) + "! x\n";
    }
    return yaml;
}

// `count` flow items "!e!a a" under the %TAG prefix `prefix`, the last one
// "!e!<lastSuffix> a".
std::string taggedItems(const std::string& prefix, int count, const std::string& lastSuffix = "a") {
    // One %TAG directive for the handle !e!, then the document after "---" with the tagged items
    // under the ignored key j.
    std::string yaml = "%TAG !e! " + prefix + "\n---\nname: n\nresources: []\nj: [";
    for (int i = 0; i < count; ++i) {
        // Changing only the last suffix lets a case push the total tag length one byte past a
        // limit.
        yaml += (i > 0 ? ",!e!" : "!e!") + (i + 1 < count ? std::string("a") : lastSuffix) + " a";
    }
    return yaml + "]\n";
}

// Texts well inside the size, node and anchor limits on which libyaml or the
// checks after it spent seconds: every one is now decided in a few
// milliseconds of this thread's processor time (seconds before; the bound
// leaves room for a sanitizer build on a loaded machine).
TEST(PlaybookYAMLReading, HostileTextsThatCostedSeconds) {
    const std::string invalid = "Invalid playbook YAML: ";
    const std::string directives = invalid + "the document has more than 16 %TAG directives";
    const std::string tags = invalid + "the tags of the document hold more than 4194304 bytes";
    // A 661,526-byte scalar is anchored once and then used through an alias as the key of 43,000
    // mappings, which comes close to 1 MiB in all.
    std::string sharedKey = "name: n\nresources: []\nk: &k " + std::string(661'526, 'x') + "\nm: [{*k : 1}";
    for (int i = 1; i < 43'000; ++i) {
        sharedKey += ",{*k : 1}";
    }
    struct Case {
        const char* what;
        std::string yaml;
        std::string expected;
    } cases[] = {
        // libyaml writes a %TAG prefix out again into every node tagged with its handle.
        {"a 100,000-byte %TAG prefix on 5,000 nodes (5.4 s, 494 MB)",
         taggedItems("tag:" + std::string(100'000, 'x'), 5000), tags},
        {"tags of 4,096 nodes, 4 MiB in all", taggedItems(std::string(1023, 'x'), 4096), "decoded"},
        {"tags of 4 MiB and one byte", taggedItems(std::string(1023, 'x'), 4096, "ab"), tags},
        // libyaml compares each %TAG directive with every one before it, before the document's first event.
        {"30,000 %TAG directives (5 s)", tagDirectives(30'000) + "---\nname: n\nresources: []\n", directives},
        {"66,000 %TAG directives in 1 MiB (41 s)", tagDirectives(66'000) + "---\nname: n\nresources: []\n", directives},
        {"66,000 %TAG directives before a second document",
         "name: n\nresources: []\n...\n" + tagDirectives(66'000) + "---\nname: n\nresources: []\n", directives},
        {"16 %TAG directives", tagDirectives(16) + "---\nname: n\nresources: []\n", "decoded"},
        {"17 %TAG directives", tagDirectives(17) + "---\nname: n\nresources: []\n", directives},
        {"%TAG lines inside a quoted text", "name: n\nresources: []\nx: \"a\n" + tagDirectives(50'000) + "\"\n",
         "decoded"},
        // Every mapping's keys were hashed whole before the alias budget ran.
        {"a 661,526-byte key shared by 43,000 mappings (7.4 s)", sharedKey + "]\n",
         invalid + "aliases expand the document by more than 16777216 bytes of text"},
    };
    for (const auto& c : cases) {
        // Each text stays within the 1 MiB limit, so none is refused for its size before the check
        // being timed.
        ASSERT_LE(c.yaml.size(), 1024u * 1024u) << c.what;
        const double start = threadCpuSeconds();
        const std::string outcome = decodeFailure(c.yaml);
        const double seconds = threadCpuSeconds() - start;
        EXPECT_EQ(outcome, c.expected) << c.what;
        // The decision must take under two seconds of this thread's processor time, and the
        // measured time is printed for every case.
        EXPECT_LT(seconds, 2.0) << c.what;
        std::printf("%-60s %7.1f ms\n", c.what, seconds * 1000);
    }
}

TEST(PlaybookYAMLReading, OnlyPlainEmptyTildeAndNullAreNull) {
    // Decodes a playbook whose description has the given value and returns that description.
    const auto description = [](const std::string& value) -> std::optional<std::string> {
        return PlaybookYAML::decode("name: p\ndescription: " + value + "\nresources: []\n").description;
    };
    // The empty value, ~, and null in its three accepted casings are the only nulls. Quoted forms
    // and other mixes of case stay text, as the following checks show.
    for (const char* null : {"", "~", "null", "Null", "NULL"}) {
        EXPECT_EQ(description(null), std::nullopt) << null;
    }
    EXPECT_EQ(description("\"null\""), "null");
    EXPECT_EQ(description("'~'"), "~");
    EXPECT_EQ(description("\"\""), "");
    EXPECT_EQ(description("''"), "");
    EXPECT_EQ(description("nULL"), "nULL");
    EXPECT_EQ(description("NuLL"), "NuLL");
}

TEST(PlaybookYAMLWriting, QuotesTextsThatWouldNotReadBackAsTheyAre) {
    // The info "null", the empty notes and the category "~" would read back as absent if written
    // plain. The writer must quote them, and must escape the carriage returns as \r.
    auto script = PlaybookScript("CR script", "null", "", std::nullopt, "~");
    // Carriage returns, a tab, control characters and a multibyte character, all of which must
    // come back byte for byte.
    script.scriptContents = "echo a\r\necho b\r\n\tindented\x01\x7f \xc2\x85 end";
    script.osRequirements = "NULL";
    const Playbook playbook = withResources({script});
    const std::string text = PlaybookYAML::encode(playbook);
    EXPECT_NE(text.find("info: \"null\""), std::string::npos) << text;
    EXPECT_NE(text.find("notes: \"\""), std::string::npos) << text;
    EXPECT_NE(text.find("categoryName: \"~\""), std::string::npos) << text;
    EXPECT_NE(text.find("\\r"), std::string::npos) << text;
    expectRoundTrip(playbook);
    // Non-ASCII text in the name, "true" as a description and "123" as a policy name must all read
    // back as text.
    expectRoundTrip(Playbook("Ünïcødé 名前 😀", "true", std::nullopt, {PlaybookPolicy("123")}));
}

TEST(PlaybookYAMLWriting, EveryTextReadsBackUnchanged) {
    // Fragments of YAML syntax, keywords, whitespace, line breaks and multibyte characters, which
    // the loop below joins at random.
    const std::vector<std::string> pieces = {
        "a", "Z", "0", "1", " ", "  ", "\n", "\n\n", "\t", "\r", "\r\n", "#", "# ", ":", ": ", "-", "- ", "?", "'",
        "\"", "\\", "{", "}", "[", "]", ",", "&", "*", "!", "|", ">", "%", "@", "`", "~", "null", "true", "no", "é",
        "名", "😀", "\xc2\xa0", "\xe2\x80\xa8", "...", "---", "0x1F", "1e3", ".inf", "=", "<<"};
    // A fixed seed makes the 3000 texts the same on every run.
    std::mt19937 random(20250603);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int j = 0; j < count; ++j) {
            text += pieces[random() % pieces.size()];
        }
        // About one text in ten ends with a long run of w, a space, and a long run of v.
        if (random() % 10 == 0) {
            text += std::string(random() % 120, 'w') + " " + std::string(random() % 60, 'v');
        }
        texts.push_back(text);
    }
    // Each of the 30 playbooks uses 100 texts. They fill the attribute's name, description and
    // script, then 97 popup choices ending at index i + 99; the fourth and fifth texts are also
    // used as the playbook's name and description.
    for (std::size_t i = 0; i < texts.size(); i += 100) {
        Attribute attribute(texts[i]);
        attribute.description = texts[i + 1];
        attribute.scriptContents = texts[i + 2];
        attribute.popupMenuChoices = std::vector<std::string>(texts.begin() + i + 3, texts.begin() + i + 100);
        expectRoundTrip(Playbook(texts[i + 3], texts[i + 4], std::nullopt, {attribute}));
    }
}

TEST(PlaybookYAMLWriting, RefusesTextThatIsNotUtf8) {
    // Encoding must throw for a name holding a byte that is not UTF-8; reaching FAIL means it did
    // not.
    try {
        PlaybookYAML::encode(Playbook("bad \xff name"));
        FAIL() << "encoded";
    } catch (const PlaybookYAMLError& error) {
        EXPECT_EQ(error.message(), "Could not encode playbook to YAML: a text is not valid UTF-8");
    }
}

}  // namespace
}  // namespace brevor
