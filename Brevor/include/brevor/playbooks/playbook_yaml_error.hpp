// The one failure of reading or writing a playbook as YAML; its message is
// the text a host shows. An immutable value; safe to share.
#pragma once

#include "brevor/playbooks/message_error.hpp"

namespace brevor {

class PlaybookYAMLError : public MessageError<PlaybookYAMLError> {
public:
    using MessageError::MessageError;
};

}  // namespace brevor
