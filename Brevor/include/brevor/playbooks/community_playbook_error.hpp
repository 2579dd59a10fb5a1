// The one failure of listing or fetching community playbooks; its message is
// the text a host shows. An immutable value; safe to share.
#pragma once

#include "brevor/playbooks/message_error.hpp"

namespace brevor {

class CommunityPlaybookError : public MessageError<CommunityPlaybookError> {
public:
    using MessageError::MessageError;
};

}  // namespace brevor
