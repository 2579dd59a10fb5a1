/*
 * Reads a Playbook from a YamlReader tree and writes one into a YamlWriter. Reading requires a
 * name and a resources sequence, and each resource's "type" key chooses the reader for its record.
 * Required keys are read with text or at; optional keys leave their field unset when absent.
 * Writing mirrors this: MappingWriter opens a mapping node and appends keys only for values
 * present, and std::visit sends each resource payload to its writeRecord overload after "type" is
 * written. Keys must match on both sides for a playbook to read back as written.
 */
#include "playbooks/playbook_coding.hpp"

#include <utility>

namespace brevor::playbook_coding {
namespace {

using Node = YamlWriter::Node;
using ResourceKind = PlaybookResource::Kind;

// Reading -------------------------------------------------------------------

std::optional<std::int64_t> optionalInteger(const YamlReader& mapping, std::string_view key) {
    // An absent key gives nullopt; a present key must hold an integer.
    if (auto value = mapping.find(key)) {
        return value->integer();
    }
    return std::nullopt;
}

std::optional<PlaybookResourceState> readState(const YamlReader& mapping) {
    // The last argument names the value in the error raised for an unknown state text.
    return mapping.optionalEnumeration<PlaybookResourceState>("state", playbookResourceStateFromRawValue,
                                                              "resource state");
}

std::vector<std::string> readTexts(const YamlReader& sequence) {
    std::vector<std::string> texts;
    // Elements are read as text in sequence order.
    sequence.forEachElement([&](const YamlReader& element) { texts.push_back(element.text()); });
    return texts;
}

PlaybookSchedule readSchedule(const YamlReader& m) {
    // Recurrence and time are required; the day fields and date stay unset when their keys are
    // absent.
    auto recurrence = m.at("recurrence").enumeration<PlaybookSchedule::Recurrence>(
        PlaybookSchedule::recurrenceFromRawValue, "recurrence");
    auto time = m.text("time");
    auto dayOfWeek = optionalInteger(m, "dayOfWeek");
    auto dayOfMonth = optionalInteger(m, "dayOfMonth");
    auto date = m.optionalText("date");
    return PlaybookSchedule(recurrence, std::move(time), dayOfWeek, dayOfMonth, std::move(date));
}

PlaybookSmartGroupCriterion readCriterion(const YamlReader& m) {
    // field, searchType and value are required, while the join and parentheses are optional.
    PlaybookSmartGroupCriterion criterion(m.text("field"), m.text("searchType"), m.text("value"));
    criterion.andOr = m.optionalEnumeration<PlaybookSmartGroupCriterion::AndOr>(
        "andOr", SmartGroupCriterion::andOrFromRawValue, "criterion join (\"and\" or \"or\")");
    criterion.openingParen = m.optionalBoolean("openingParen");
    criterion.closingParen = m.optionalBoolean("closingParen");
    return criterion;
}

PlaybookSmartGroup readSmartGroup(const YamlReader& m) {
    PlaybookSmartGroup group(m.text("name"));
    group.description = m.optionalText("description");
    // An absent "criteria" key leaves criteria unset, but an empty sequence gives an empty vector,
    // and writeRecord keeps that difference.
    if (auto criteria = m.find("criteria")) {
        std::vector<PlaybookSmartGroupCriterion> list;
        criteria->forEachElement([&](const YamlReader& element) { list.push_back(readCriterion(element)); });
        group.criteria = std::move(list);
    }
    group.state = readState(m);
    return group;
}

PlaybookPolicy readPolicy(const YamlReader& m) {
    PlaybookPolicy policy(m.text("name"));
    policy.enabled = m.optionalBoolean("enabled");
    policy.trigger = m.optionalText("trigger");
    policy.triggerCheckin = m.optionalBoolean("triggerCheckin");
    policy.triggerEnrollmentComplete = m.optionalBoolean("triggerEnrollmentComplete");
    policy.triggerLogin = m.optionalBoolean("triggerLogin");
    policy.triggerNetworkStateChanged = m.optionalBoolean("triggerNetworkStateChanged");
    policy.triggerStartup = m.optionalBoolean("triggerStartup");
    policy.triggerOther = m.optionalText("triggerOther");
    policy.frequency = m.optionalText("frequency");
    policy.categoryName = m.optionalText("categoryName");
    policy.state = readState(m);
    return policy;
}

PlaybookScript readScript(const YamlReader& m) {
    PlaybookScript script(m.text("name"));
    script.info = m.optionalText("info");
    script.notes = m.optionalText("notes");
    script.priority = m.optionalEnumeration<PlaybookScript::Priority>(
        "priority", Script::priorityFromRawValue, "script priority");
    script.categoryName = m.optionalText("categoryName");
    script.osRequirements = m.optionalText("osRequirements");
    script.scriptContents = m.optionalText("scriptContents");
    script.state = readState(m);
    return script;
}

PlaybookConfigurationProfile readProfile(const YamlReader& m) {
    PlaybookConfigurationProfile profile(m.text("name"));
    profile.description = m.optionalText("description");
    profile.distributionMethod = m.optionalText("distributionMethod");
    profile.userRemovable = m.optionalBoolean("userRemovable");
    profile.level = m.optionalText("level");
    profile.categoryName = m.optionalText("categoryName");
    profile.payloads = m.optionalText("payloads");
    profile.state = readState(m);
    return profile;
}

PlaybookComputerExtensionAttribute readAttribute(const YamlReader& m) {
    using A = PlaybookComputerExtensionAttribute;
    A attribute(m.text("name"));
    attribute.description = m.optionalText("description");
    attribute.dataType =
        m.optionalEnumeration<A::DataType>("dataType", ComputerExtensionAttribute::dataTypeFromRawValue, "data type");
    attribute.enabled = m.optionalBoolean("enabled");
    attribute.inventoryDisplayType = m.optionalEnumeration<A::InventoryDisplayType>(
        "inventoryDisplayType", ComputerExtensionAttribute::inventoryDisplayTypeFromRawValue, "inventory display type");
    attribute.inputType =
        m.optionalEnumeration<A::InputType>("inputType", ComputerExtensionAttribute::inputTypeFromRawValue, "input type");
    attribute.scriptContents = m.optionalText("scriptContents");
    // Like criteria, an absent key and an empty sequence stay distinct.
    if (auto choices = m.find("popupMenuChoices")) {
        attribute.popupMenuChoices = readTexts(*choices);
    }
    attribute.ldapAttributeMapping = m.optionalText("ldapAttributeMapping");
    attribute.state = readState(m);
    return attribute;
}

PlaybookPackage readPackage(const YamlReader& m) {
    auto name = m.text("name");
    auto fileName = m.text("fileName");
    // Priority is a required integer, read before construction because the constructor takes it.
    const std::int64_t priority = m.at("priority").integer();
    PlaybookPackage package(std::move(name), std::move(fileName), priority);
    package.categoryName = m.optionalText("categoryName");
    package.info = m.optionalText("info");
    package.notes = m.optionalText("notes");
    package.osRequirements = m.optionalText("osRequirements");
    package.fillUserTemplate = m.optionalBoolean("fillUserTemplate");
    package.rebootRequired = m.optionalBoolean("rebootRequired");
    package.osInstall = m.optionalBoolean("osInstall");
    package.suppressUpdates = m.optionalBoolean("suppressUpdates");
    package.suppressFromDock = m.optionalBoolean("suppressFromDock");
    package.suppressEula = m.optionalBoolean("suppressEula");
    package.suppressRegistration = m.optionalBoolean("suppressRegistration");
    package.state = readState(m);
    return package;
}

PlaybookResource readResource(const YamlReader& m) {
    // The type text picks the record reader, and that reader reads the remaining keys from the
    // same mapping.
    const ResourceKind kind =
        m.at("type").enumeration<ResourceKind>(PlaybookResource::kindFromTypeText, "resource type");
    switch (kind) {
        case ResourceKind::smartGroup:
            return readSmartGroup(m);
        case ResourceKind::policy:
            return readPolicy(m);
        case ResourceKind::script:
            return readScript(m);
        case ResourceKind::configurationProfile:
            return readProfile(m);
        case ResourceKind::computerExtensionAttribute:
            return readAttribute(m);
        case ResourceKind::package:
            return readPackage(m);
    }
    // Reached only when the kind is a value none of the cases handle.
    m.fail(YamlDecodingError::Kind::dataCorrupted, "Unknown resource type.");
}

// Writing -------------------------------------------------------------------

class MappingWriter {
public:
    // Each MappingWriter opens a fresh mapping node. It becomes part of the document only when a
    // caller appends node() somewhere.
    explicit MappingWriter(YamlWriter& writer) : m_writer(writer), m_node(writer.mapping()) {}
    Node node() const { return m_node; }

    // Always writes the key, unlike the optional helpers below that skip absent values.
    void text(std::string_view key, std::string_view value) { m_writer.append(m_node, key, m_writer.text(value)); }
    void optionalText(std::string_view key, const std::optional<std::string>& value) {
        if (value) {
            text(key, *value);
        }
    }
    void boolean(std::string_view key, const std::optional<bool>& value) {
        if (value) {
            m_writer.append(m_node, key, m_writer.boolean(*value));
        }
    }
    // A plain integer is always written, while the optional overload below writes only a present
    // value.
    void integer(std::string_view key, std::int64_t value) { m_writer.append(m_node, key, m_writer.integer(value)); }
    void integer(std::string_view key, const std::optional<std::int64_t>& value) {
        if (value) {
            integer(key, *value);
        }
    }
    // `text` gives the case's text; by default the enumeration's own rawValue.
    template <class Enum>
    void enumeration(std::string_view key, const std::optional<Enum>& value) {
        if (value) {
            text(key, rawValue(*value));
        }
    }
    template <class Enum, class Text>
    void enumeration(std::string_view key, const std::optional<Enum>& value, Text text) {
        if (value) {
            this->text(key, text(*value));
        }
    }
    void node(std::string_view key, Node value) { m_writer.append(m_node, key, value); }

private:
    YamlWriter& m_writer;
    Node m_node;
};

void writeSchedule(MappingWriter& m, const PlaybookSchedule& s) {
    m.text("recurrence", PlaybookSchedule::rawValue(s.recurrence));
    m.text("time", s.time);
    // dayOfWeek and dayOfMonth go through the optional integer overload, so absent days are left
    // out.
    m.integer("dayOfWeek", s.dayOfWeek);
    m.integer("dayOfMonth", s.dayOfMonth);
    m.optionalText("date", s.date);
}

void writeRecord(YamlWriter& w, MappingWriter& m, const PlaybookSmartGroup& g) {
    m.text("name", g.name);
    m.optionalText("description", g.description);
    if (g.criteria) {
        // Each criterion gets its own mapping node appended to this list, and the list is attached
        // under "criteria" after every item is built.
        const Node list = w.sequence();
        for (const auto& c : *g.criteria) {
            MappingWriter item(w);
            item.text("field", c.field);
            item.text("searchType", c.searchType);
            item.text("value", c.value);
            // The join is written with SmartGroupCriterion::rawValue, the counterpart of the
            // parser readCriterion uses.
            item.enumeration("andOr", c.andOr, [](auto v) { return SmartGroupCriterion::rawValue(v); });
            item.boolean("openingParen", c.openingParen);
            item.boolean("closingParen", c.closingParen);
            w.append(list, item.node());
        }
        m.node("criteria", list);
    }
    m.enumeration("state", g.state);
}

// The unused YamlWriter parameter gives every overload the same shape for the std::visit call in
// writePlaybook.
void writeRecord(YamlWriter&, MappingWriter& m, const PlaybookPolicy& p) {
    m.text("name", p.name);
    m.boolean("enabled", p.enabled);
    m.optionalText("trigger", p.trigger);
    m.boolean("triggerCheckin", p.triggerCheckin);
    m.boolean("triggerEnrollmentComplete", p.triggerEnrollmentComplete);
    m.boolean("triggerLogin", p.triggerLogin);
    m.boolean("triggerNetworkStateChanged", p.triggerNetworkStateChanged);
    m.boolean("triggerStartup", p.triggerStartup);
    m.optionalText("triggerOther", p.triggerOther);
    m.optionalText("frequency", p.frequency);
    m.optionalText("categoryName", p.categoryName);
    m.enumeration("state", p.state);
}

void writeRecord(YamlWriter&, MappingWriter& m, const PlaybookScript& s) {
    m.text("name", s.name);
    m.optionalText("info", s.info);
    m.optionalText("notes", s.notes);
    m.enumeration("priority", s.priority, [](auto v) { return Script::rawValue(v); });
    m.optionalText("categoryName", s.categoryName);
    m.optionalText("osRequirements", s.osRequirements);
    m.optionalText("scriptContents", s.scriptContents);
    m.enumeration("state", s.state);
}

void writeRecord(YamlWriter&, MappingWriter& m, const PlaybookConfigurationProfile& p) {
    m.text("name", p.name);
    m.optionalText("description", p.description);
    m.optionalText("distributionMethod", p.distributionMethod);
    m.boolean("userRemovable", p.userRemovable);
    m.optionalText("level", p.level);
    m.optionalText("categoryName", p.categoryName);
    m.optionalText("payloads", p.payloads);
    m.enumeration("state", p.state);
}

void writeRecord(YamlWriter& w, MappingWriter& m, const PlaybookComputerExtensionAttribute& a) {
    m.text("name", a.name);
    m.optionalText("description", a.description);
    m.enumeration("dataType", a.dataType, [](auto v) { return ComputerExtensionAttribute::rawValue(v); });
    m.boolean("enabled", a.enabled);
    m.enumeration("inventoryDisplayType", a.inventoryDisplayType, [](auto v) { return ComputerExtensionAttribute::rawValue(v); });
    m.enumeration("inputType", a.inputType, [](auto v) { return ComputerExtensionAttribute::rawValue(v); });
    m.optionalText("scriptContents", a.scriptContents);
    if (a.popupMenuChoices) {
        const Node list = w.sequence();
        for (const auto& choice : *a.popupMenuChoices) {
            w.append(list, w.text(choice));
        }
        m.node("popupMenuChoices", list);
    }
    m.optionalText("ldapAttributeMapping", a.ldapAttributeMapping);
    m.enumeration("state", a.state);
}

void writeRecord(YamlWriter&, MappingWriter& m, const PlaybookPackage& p) {
    m.text("name", p.name);
    m.text("fileName", p.fileName);
    // Priority is always written because readPackage requires it.
    m.integer("priority", p.priority);
    m.optionalText("categoryName", p.categoryName);
    m.optionalText("info", p.info);
    m.optionalText("notes", p.notes);
    m.optionalText("osRequirements", p.osRequirements);
    m.boolean("fillUserTemplate", p.fillUserTemplate);
    m.boolean("rebootRequired", p.rebootRequired);
    m.boolean("osInstall", p.osInstall);
    m.boolean("suppressUpdates", p.suppressUpdates);
    m.boolean("suppressFromDock", p.suppressFromDock);
    m.boolean("suppressEula", p.suppressEula);
    m.boolean("suppressRegistration", p.suppressRegistration);
    m.enumeration("state", p.state);
}

}  // namespace

Playbook readPlaybook(const YamlReader& root) {
    // name and resources are required; description and schedule are optional.
    auto name = root.text("name");
    auto description = root.optionalText("description");
    std::optional<PlaybookSchedule> schedule;
    if (auto s = root.find("schedule")) {
        schedule = readSchedule(*s);
    }
    std::vector<PlaybookResource> resources;
    // Resources are read in sequence order, so their order survives a round trip.
    root.at("resources").forEachElement([&](const YamlReader& element) {
        resources.push_back(readResource(element));
    });
    return Playbook(std::move(name), std::move(description), std::move(schedule), std::move(resources));
}

void writePlaybook(YamlWriter& writer, const Playbook& playbook) {
    MappingWriter root(writer);
    root.text("name", playbook.name);
    root.optionalText("description", playbook.description);
    if (playbook.schedule) {
        // The schedule is written as its own mapping node and attached under "schedule".
        MappingWriter schedule(writer);
        writeSchedule(schedule, *playbook.schedule);
        root.node("schedule", schedule.node());
    }
    const Node resources = writer.sequence();
    for (const PlaybookResource& resource : playbook.resources) {
        MappingWriter item(writer);
        // "type" is written first so the reader can choose the record reader from it.
        item.text("type", PlaybookResource::typeText(resource.kind()));
        // The payload's alternative chooses the writeRecord overload; an alternative with no
        // overload fails to compile.
        std::visit([&](const auto& record) { writeRecord(writer, item, record); }, resource.payload());
        writer.append(resources, item.node());
    }
    // "resources" is always written, even when empty, because readPlaybook reads it with at.
    root.node("resources", resources);
}

}  // namespace brevor::playbook_coding
