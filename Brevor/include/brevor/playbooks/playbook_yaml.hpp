// Playbook documents as YAML text, read and written with libyaml. Reading
// treats the text as outside input: at most 1 MiB of UTF-8 (a leading byte
// order mark is skipped), one document of at most 131,072 nodes and 100
// anchors, bounded alias expansion, no repeated, non-scalar or merge ("<<")
// keys. Stateless; safe to call from several threads.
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
    // field that is not UTF-8 (surrogates and code points past U+10FFFF
    // included).
    static std::string encode(const Playbook& playbook);
};

}  // namespace brevor
