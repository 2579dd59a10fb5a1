// The keyed form of a playbook document and its records on the YAML layer:
// keys in the records' order, optional fields left out when absent, unknown
// keys ignored on reading.
#pragma once

#include "brevor/playbooks/playbook.hpp"
#include "playbooks/yaml/yaml_reader.hpp"
#include "playbooks/yaml/yaml_writer.hpp"

namespace brevor::playbook_coding {

// Throws YamlDecodingError with the path of the failing value.
Playbook readPlaybook(const YamlReader& root);

// Makes the playbook's mapping the writer's first node, so its root. Throws
// YamlError for text that is not UTF-8.
void writePlaybook(YamlWriter& writer, const Playbook& playbook);

}  // namespace brevor::playbook_coding
