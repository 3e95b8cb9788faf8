#pragma once
// What the image tests start from: downloads from the local gateway simulator's HTTPS host into
// an empty image cache, with a small PNG served at "/small.png".

#include <string>

#include "CoreTestSupport.h"
#include "kestrova/SimulatorSuite.h"
#include "kestrova/core/ImageLoading.h"

namespace kestrova::testing {

class ImageDownloadTest : public DownloadSimulatorSuite<CoreTest> {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        imageCache().removeAllObjects();
        sim().clearScripts();
        sim().clearRequests();
        sim().script("/small.png", {.status = 200, .body = kSmallPNG, .contentType = "image/png"});
    }

    static std::string url(const std::string& path) {
        return sim().baseURL(gateway_sim::Host::Sandbox) + path;
    }
};

}  // namespace kestrova::testing
