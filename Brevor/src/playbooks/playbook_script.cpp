#include "brevor/playbooks/playbook_script.hpp"

namespace brevor {

// Copies the seven declared fields of a playbook script into a fresh Script, one for one.
Script PlaybookScript::toScript() const {
    Script script;
    script.name = name;
    script.info = info;
    script.notes = notes;
    script.priority = priority;
    script.categoryName = categoryName;
    script.osRequirements = osRequirements;
    script.scriptContents = scriptContents;
    return script;
}

}  // namespace brevor
