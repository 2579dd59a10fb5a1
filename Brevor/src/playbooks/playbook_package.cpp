/*
 * Turns a playbook's declared package into the service's package record. The category id comes
 * from the caller, not from the declared category name, and every undeclared flag becomes false.
 */
#include "brevor/playbooks/playbook_package.hpp"

namespace brevor {

// categoryId is taken by value and moved into the record, so a caller can pass a temporary string
// without a second copy.
Package PlaybookPackage::toPackage(std::string categoryId) const {
    Package package;
    package.packageName = name;
    package.fileName = fileName;
    package.categoryId = std::move(categoryId);
    package.info = info;
    package.notes = notes;
    package.priority = priority;
    package.osRequirements = osRequirements;
    package.fillUserTemplate = fillUserTemplate.value_or(false);
    package.rebootRequired = rebootRequired.value_or(false);
    package.osInstall = osInstall.value_or(false);
    package.suppressUpdates = suppressUpdates.value_or(false);
    package.suppressFromDock = suppressFromDock.value_or(false);
    package.suppressEula = suppressEula.value_or(false);
    package.suppressRegistration = suppressRegistration.value_or(false);
    return package;
}

}  // namespace brevor
