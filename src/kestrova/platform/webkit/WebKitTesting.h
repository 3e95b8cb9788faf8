#pragma once
// Test hooks of the platform's web view: for the library's tests and a host's, installed with the
// driver core (the package's component automation). A host's program calls none of them.

#include <optional>

#include "kestrova/platform/webkit/WKWebView.h"

namespace kestrova::platform {

// While set, every http or https page load that was allowed and started fails with `error`
// (`didFailProvisionalNavigation`) instead of loading: a page that cannot be reached. HTML texts
// still load. None: pages load again.
void setPageLoadFailureForTesting(std::optional<WKError> error);
// The web views' process-wide settings back to their defaults.
void resetWebKitForTesting();

}  // namespace kestrova::platform
