/*
 * Builds the sidebar's sections and picks the detail pane from the app model's instance service.
 * The first section holds one row per configured instance, with its managed state and any live
 * run's progress. A second section appears only when the service has discovered instances, and its
 * rows are marked as not configured. detailChoice maps the current selection to a configured
 * instance first, then to a discovered one, and otherwise to an empty choice.
 */
#include "veltomodel/sidebar_content.hpp"

#include "veltomodel/app_model.hpp"

namespace velto {
namespace {

SidebarRow instanceRow(const AppModel& model, const InstanceConfig& instance) {
    SidebarRow row;
    row.id = instance.id;
    row.title = instance.name;
    row.subtitle = instance.descriptor().slug;
    row.managed = instance.isManaged();
    if (row.managed) {
        row.helpText = "Managed by your organisation";
    }
    // Only a paused, connecting or running run sets an indicator; any other status, or no run at
    // all, leaves the row's default indicator and fraction.
    if (const std::shared_ptr<BackupRun> run = model.runService().run(instance.id)) {
        switch (run->status->kind) {
        case BackupRun::Status::Kind::paused: row.indicator = SidebarRow::Indicator::paused; break;
        case BackupRun::Status::Kind::connecting:
        case BackupRun::Status::Kind::running:
            row.indicator = SidebarRow::Indicator::progress;
            row.fraction = run->fraction();
            break;
        default: break;
        }
    }
    return row;
}

}  // namespace

std::vector<SidebarSection> sidebarSections(const AppModel& model) {
    std::vector<SidebarSection> sections;
    SidebarSection configured{"Jamf Pro instances", {}};
    for (const InstanceConfig& instance : *model.instanceService().instances) {
        configured.rows.push_back(instanceRow(model, instance));
    }
    sections.push_back(std::move(configured));
    if (!model.instanceService().discovered->empty()) {
        SidebarSection found{"In the backup folder", {}};
        for (const InstanceDescriptor& descriptor : *model.instanceService().discovered) {
            SidebarRow row;
            row.id = descriptor.id;
            row.title = descriptor.name;
            row.subtitle = "Backups only · " + descriptor.slug;
            row.helpText = "Backed up into this folder from another Mac";
            row.configured = false;
            found.rows.push_back(std::move(row));
        }
        sections.push_back(std::move(found));
    }
    return sections;
}

DetailChoice detailChoice(const AppModel& model) {
    const std::optional<orlim::Uuid>& selected = *model.instanceService().selection;
    if (!selected) {
        return {};
    }
    // A selection that matches neither list falls through to the empty choice at the end.
    if (model.instanceService().instance(selected)) {
        return {DetailChoice::Kind::instance, *selected};
    }
    if (model.instanceService().discoveredInstance(selected)) {
        return {DetailChoice::Kind::browseOnly, *selected};
    }
    return {};
}

}  // namespace velto
