/*
 * Reads and writes playbooks as YAML. decode parses one document and reads a playbook from it, and
 * encode writes one through a YAML writer. Every YAML failure, including running out of memory, is
 * rethrown as a PlaybookYAMLError with a fixed prefix.
 */
#include "brevor/playbooks/playbook_yaml.hpp"

#include "playbooks/playbook_coding.hpp"
#include "playbooks/yaml/yaml_decoding_error.hpp"
#include "playbooks/yaml/yaml_document.hpp"
#include "playbooks/yaml/yaml_error.hpp"
#include "playbooks/yaml/yaml_reader.hpp"
#include "playbooks/yaml/yaml_writer.hpp"

namespace brevor {
namespace {

std::string describe(const YamlDecodingError& error) {
    std::string path;
    for (const std::string& key : error.codingPath()) {
        if (!path.empty()) {
            path += '.';
        }
        path += key;
    }
    // Example: the path ["resources", "Index 2"] with "missing name" reads "resources.Index 2:
    // missing name"; an empty path gives the description alone.
    return path.empty() ? error.description() : path + ": " + error.description();
}

}  // namespace

Playbook PlaybookYAML::decode(std::string_view text) {
    try {
        const YamlDocument document(text);
        return playbook_coding::readPlaybook(YamlReader(document));
    } catch (const YamlDecodingError& error) {
        // Decoding errors keep their coding path in the message, while plain YAML errors carry
        // only their description.
        throw PlaybookYAMLError("Invalid playbook YAML: " + describe(error));
    } catch (const YamlError& error) {
        throw PlaybookYAMLError("Invalid playbook YAML: " + error.description());
    } catch (const std::bad_alloc&) {
        throw PlaybookYAMLError("Invalid playbook YAML: out of memory");
    }
}

std::string PlaybookYAML::encode(const Playbook& playbook) {
    try {
        YamlWriter writer;
        playbook_coding::writePlaybook(writer, playbook);
        return writer.emit();
    } catch (const YamlError& error) {
        throw PlaybookYAMLError("Could not encode playbook to YAML: " + error.description());
    } catch (const std::bad_alloc&) {
        throw PlaybookYAMLError("Could not encode playbook to YAML: out of memory");
    }
}

}  // namespace brevor
