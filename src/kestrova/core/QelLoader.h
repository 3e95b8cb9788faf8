#pragma once
// The library's one loading indicator: a ring of ten pulsing, colour-changing dots turning in a
// small circle, in the middle of a dark overlay that covers the key window and takes its touches
// away while a request to the gateway runs. `showLoader` and `hideLoader` count nothing: the first
// hide after any number of showings ends it. The library's own users take a `hold` instead, so that
// one holder's end never takes down an overlay another still needs. Internal to the library.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrova/platform/uikit/UIColor.h"
#include "kestrova/platform/uikit/UIView.h"

namespace kestrova::platform {
struct Notification;
}

namespace kestrova {

// The platform's notice that the host application of an extension became active.
inline const std::string NSExtensionHostDidBecomeActiveNotification =
    "NSExtensionHostDidBecomeActiveNotification";

class QelLoader : public platform::UIView {
public:
    // A hold on the shared loader: it is up while any hold on its overlay lives and comes down
    // when the last one goes. Main thread only.
    class Hold {
    public:
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        friend class QelLoader;
        struct Holders;
        explicit Hold(std::shared_ptr<Holders> holders) : holders_(std::move(holders)) {}
        std::shared_ptr<Holders> holders_;
    };

    // Holds the shared loader up, showing it unless it is up already. A sentence says what the
    // customer waits for: it stands under the loader while this hold lives, the latest living
    // hold's sentence when several say one.
    static std::shared_ptr<Hold> hold(std::optional<std::string> sentence = std::nullopt);

    QelLoader();
    explicit QelLoader(const platform::CGRect& frame);

    // Read by no operation of the loader.
    std::optional<double> duration = 1.0;
    // True from the end of an animation start until the next hide.
    bool isAnimating = false;
    // The overlay of the latest showing; a hide does not clear it. Deliberately strong: the
    // overlay also holds the loader as its subview, so the one loader of the process keeps its
    // last overlay (and only that one) until the next showing replaces it.
    std::shared_ptr<platform::UIView> backgroundView;
    // The dot colours: the theme's primary and active colours when both were set when the loader
    // was made, else red, blue, orange and purple.
    const std::vector<platform::UIColor> colors;
    // Written into the key window's touch switch at every layout pass.
    bool isUsrInteractionEnable = false;
    platform::UIColor defaultbgColor = platform::UIColor::clear();
    double loaderSize = 80;
    // The sentence under the loader while set (what the latest hold that gave one waits for), so
    // that a wait tells the customer what it is for.
    std::optional<std::string> statusText;

    // The loader every caller uses: made at the first use, then the same one for the process.
    static std::shared_ptr<QelLoader> shared();
    // Emptied by every hide; `shared()` keeps answering with the first loader regardless.
    static std::shared_ptr<QelLoader>& sharedInstance();

    void destroyShardInstance();
    // Puts a new overlay with the loader on the key window, turns the window's touches off and
    // starts the animation (a running one is left as it is).
    void showLoader();
    // When animating: rebuilds the animation (an extension's host that became active stopped
    // it); the overlay stays and the window's touches stay off.
    void ResumeLoader();
    void addCenterImage();
    // Builds the dots and their animations, unless already animating.
    void AnimationStart();
    // When animating: gives the key window its touches back, takes every overlay off it, removes
    // the loader's layers and marks it stopped; otherwise does nothing.
    void hideLoader();
    // An opaque colour of three successive `drand48` draws.
    platform::UIColor randomColor();

    void layoutSubviews() override;

private:
    // The holders of the overlay now up, with their sentences. An overlay taken down by other
    // means (the screens' end clears everything) leaves its holds with nothing to hold: the next
    // hold counts anew.
    std::shared_ptr<Hold::Holders> holders_;

    // Shows `statusText` under the loader of the overlay now up (none: no sentence).
    void showStatusText();

    void extensionHostDidBecomeActive(const platform::Notification& notification);
    static std::vector<platform::UIColor> themeColors();
};

}  // namespace kestrova
