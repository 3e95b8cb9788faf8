#include "kestrova/public/KestrovaTesting.h"

#include "kestrova/cards/CardsTesting.h"
#include "kestrova/core/CoreTesting.h"
#include "kestrova/core/QelLoader.h"
#include "kestrova/core/Settings.h"
#include "kestrova/gateway/APIRequestTesting.h"
#include "kestrova/info/InfoTesting.h"
#include "kestrova/platform/foundation/URLSession.h"
#include "kestrova/records/RecordsTesting.h"

namespace kestrova {

void resetLibraryForTesting() {
    releaseStartedMainObjectsForTesting();
    setTransactionQueryForTesting({});
    resetRunModeLatchForTesting();
    QelLoader::shared()->hideLoader();
    resetHandlersForTesting();
    clearImageCacheForTesting();
    resetRecordsForTesting();
    setCardScreenModelNameForTesting(std::nullopt);
    setDeviceModelNameForTesting(std::nullopt);
    // Defaults again; the trust anchors through their setter, so the clients hear of it.
    (void)Settings::shared().setExtraTrustAnchorFiles({});
    Settings::shared() = Settings();
    // These two live in the URL session, so copying a fresh Settings doesn't put them back.
    (void)Settings::shared().setMaximumReplyBytes(platform::URLSession::defaultMaximumBodyBytes);
    (void)Settings::shared().setRequestDeadline(std::nullopt);
}

}  // namespace kestrova
