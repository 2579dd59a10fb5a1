// Playbook documents as YAML text, read and written with libyaml. Reading
// treats the text as outside input: at most 1 MiB, one document, bounded
// alias expansion, no repeated or non-scalar keys. Stateless; safe to call
// from several threads.
#pragma once

#include <string>
#include <string_view>

#include "brevor/playbooks/playbook.hpp"
#include "brevor/playbooks/playbook_yaml_error.hpp"

namespace brevor {

struct PlaybookYAML {
    // Throws PlaybookYAMLError: "Invalid playbook YAML: " followed by the
    // path of keys to the bad value ("resources.Index 2.name: ") and what is
    // wrong with it, or by the YAML failure.
    static Playbook decode(std::string_view text);

    // Text that decode reads back as an equal playbook. Throws
    // PlaybookYAMLError ("Could not encode playbook to YAML: …") for a text
    // field that is not UTF-8.
    static std::string encode(const Playbook& playbook);
};

}  // namespace brevor
