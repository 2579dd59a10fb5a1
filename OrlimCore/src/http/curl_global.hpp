// libcurl's process-wide set-up, done once, from whichever thread needs it first.
#pragma once

namespace orlim::detail {

void ensureCurlGlobalInit();

}  // namespace orlim::detail
