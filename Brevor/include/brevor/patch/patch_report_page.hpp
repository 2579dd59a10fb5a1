// One page of a patch report as the server returns it: the count of rows over
// all pages and this page's rows in server order. A plain value; any thread.
#pragma once

#include "brevor/patch/patch_report.hpp"
#include "brevor/services/list_page.hpp"

namespace brevor {

using PatchReportPage = ListPage<PatchReport>;

}  // namespace brevor
