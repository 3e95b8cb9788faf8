/*
 * Shows and hides one process-wide activity indicator over the key window, either directly or
 * through counted holds. `hold` calls `showLoader` when nothing is animating; that builds the
 * overlay, puts the loader on it and, through `layoutSubviews`, reaches `AnimationStart`, which
 * sets `isAnimating`. The last hold's destructor calls `hideLoader`, which undoes this.
 * `isAnimating` gates starting, hiding, resuming and the sentence, while `holders_` ties a hold to
 * the overlay it was taken for. Nothing here locks, so calls must stay on the main thread.
 */
#include "kestrova/core/QelLoader.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <utility>

#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/platform/foundation/NotificationCenter.h"
#include "kestrova/platform/uikit/CALayer.h"
#include "kestrova/platform/uikit/UIApplication.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova {

namespace {

constexpr const char* kOverlayIdentifier = "CustomLoader";
constexpr const char* kSentenceIdentifier = "CustomLoaderSentence";

}  // namespace

// A hold compares its pointer to this object with the loader's `holders_` to learn whether its
// overlay is still the current one. `count` includes holds without a sentence; sentences are keyed
// by the hold's address, so two equal texts stay separate.
struct QelLoader::Hold::Holders {
    int count = 0;
    // The holds that say what they wait for, in the order they were taken.
    std::vector<std::pair<const Hold*, std::string>> sentences;
};

QelLoader::QelLoader() : QelLoader(platform::CGRect{}) {}

QelLoader::QelLoader(const platform::CGRect& frame) : UIView(frame), colors(themeColors()) {}

std::vector<platform::UIColor> QelLoader::themeColors() {
    const ColorStore& store = uiHandler().colorStore;
    // One colour set alone is not used: the four defaults apply. The list is never empty, which
    // `colors.front()` in `AnimationStart` relies on.
    if (store.primary_color && store.active_color) return {*store.primary_color, *store.active_color};
    return {platform::UIColor::red(), platform::UIColor::blue(), platform::UIColor::orange(),
            platform::UIColor::purple()};
}

std::shared_ptr<QelLoader>& QelLoader::sharedInstance() {
    // Allocated once and never deleted, so a hold released during static destruction can still
    // reach the slot.
    static auto* instance = new std::shared_ptr<QelLoader>();
    return *instance;
}

std::shared_ptr<QelLoader> QelLoader::shared() {
    // Kept for the life of the process, whatever later happens to `sharedInstance`.
    static auto* loader = new std::shared_ptr<QelLoader>([] {
        auto& instance = sharedInstance();
        if (!instance) instance = std::make_shared<QelLoader>();
        return instance;
    }());
    return *loader;
}

void QelLoader::destroyShardInstance() { sharedInstance().reset(); }

std::shared_ptr<QelLoader::Hold> QelLoader::hold(std::optional<std::string> sentence) {
    const auto loader = shared();
    // An animating loader without holders was shown by `showLoader` directly: the new hold adopts
    // that overlay, and the last hold's end hides it. The old sentence is cleared before
    // `showLoader`, which would otherwise put it on the new overlay.
    if (!loader->isAnimating || !loader->holders_) {
        loader->holders_ = std::make_shared<Hold::Holders>();
        loader->statusText.reset();
    }
    if (!loader->isAnimating) loader->showLoader();
    const auto holders = loader->holders_;
    ++holders->count;
    // The constructor is private to `Hold` and its friend, so `make_shared` could not call it.
    auto held = std::shared_ptr<Hold>(new Hold(holders));
    if (sentence) {
        holders->sentences.emplace_back(held.get(), std::move(*sentence));
        loader->statusText = holders->sentences.back().second;
        loader->showStatusText();
    }
    return held;
}

// With A saying "Paying", B silent and C saying "Checking", the end of C lowers the count from 3
// to 2 and brings back "Paying"; the end of A leaves 1 and no sentence; the end of B hides the
// loader.
QelLoader::Hold::~Hold() {
    auto& sentences = holders_->sentences;
    std::erase_if(sentences, [this](const auto& said) { return said.first == this; });
    const auto loader = shared();
    if (holders_ != loader->holders_) return;  // its overlay was taken down meanwhile
    if (--holders_->count > 0) {
        if (sentences.empty()) {
            loader->statusText.reset();
        } else {
            loader->statusText = sentences.back().second;
        }
        loader->showStatusText();
        return;
    }
    loader->holders_.reset();
    loader->statusText.reset();
    loader->hideLoader();
}

// Looks the label up on the current overlay by its identifier, so one left on an earlier overlay
// is not reused.
void QelLoader::showStatusText() {
    if (!isAnimating || !backgroundView) return;
    std::shared_ptr<platform::UILabel> label;
    for (const auto& view : backgroundView->subviews()) {
        if (view->accessibilityIdentifier() == kSentenceIdentifier) {
            label = std::dynamic_pointer_cast<platform::UILabel>(view);
        }
    }
    if (!statusText) {
        if (label) label->removeFromSuperview();
        return;
    }
    if (!label) {
        const platform::CGRect screen = platform::UIScreen::main().bounds();
        label = std::make_shared<platform::UILabel>();
        label->setTextAlignment(platform::NSTextAlignment::center);
        label->setTextColor(platform::UIColor::white());
        label->setNumberOfLines(0);
        // Starts 16 points below the loader's lower edge: on a screen 800 high with a loader of
        // 80, (800 + 80) / 2 + 16 = 456.
        label->setFrame({20, (screen.height() + loaderSize) / 2 + 16, screen.width() - 40, 60});
        label->setAccessibilityIdentifier(kSentenceIdentifier);
        backgroundView->addSubview(label);
    }
    label->setText(*statusText);
}

void QelLoader::showLoader() {
    auto window = platform::UIApplication::shared().keyWindow();

    backgroundView = std::make_shared<platform::UIView>();
    if (window) backgroundView->setFrame(window->frame());
    backgroundView->setBackgroundColor(platform::UIColor(0, 0, 0, 0.8));
    if (window) window->addSubview(backgroundView);

    const platform::CGRect screen = platform::UIScreen::main().bounds();
    // Set before `addCenterImage`, which centres on the resulting bounds. On a 390 by 800 screen a
    // loader of 80 lands at (155, 360).
    setFrame({(screen.width() - loaderSize) / 2, (screen.height() - loaderSize) / 2, loaderSize,
              loaderSize});
    addCenterImage();
    setHidden(false);
    backgroundView->addSubview(sharedAs<QelLoader>());
    layer()->cornerRadius = loaderSize / 2;
    layer()->masksToBounds = true;
    backgroundView->setAccessibilityIdentifier(kOverlayIdentifier);

    // Registered exactly once however often the loader is shown.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(this, NSExtensionHostDidBecomeActiveNotification);
    center.addObserver(sharedAs<QelLoader>(), &QelLoader::extensionHostDidBecomeActive,
                       NSExtensionHostDidBecomeActiveNotification);

    // Called directly so that touches go off and the animation starts now, not at a later layout
    // pass. `showStatusText` must follow, as it does nothing until `isAnimating` is true.
    layoutSubviews();
    showStatusText();
}

void QelLoader::layoutSubviews() {
    UIView::layoutSubviews();
    setBackgroundColor(defaultbgColor);
    if (auto window = platform::UIApplication::shared().keyWindow()) {
        window->setUserInteractionEnabled(isUsrInteractionEnable);
    }
    AnimationStart();
}

void QelLoader::addCenterImage() {
    const double side = loaderSize / 2.5;
    auto imageView = std::make_shared<platform::UIImageView>(platform::CGRect{0, 0, side, side});
    const platform::CGRect own = bounds();
    imageView->setCenter({own.midX(), own.midY()});
    imageView->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    imageView->layer()->cornerRadius = side / 2;
    imageView->setClipsToBounds(true);
    // The empty name finds no image: the centre stays empty.
    imageView->setImage(platform::UIImage::named(""));
    addSubview(imageView);
}

void QelLoader::AnimationStart() {
    if (isAnimating) return;
    const platform::CGRect own = layer()->bounds();
    const double W = own.width();
    const double H = own.height();
    const double d = loaderSize / 5.5;
    constexpr int kDots = 10;

    auto dot = platform::CALayer::make();
    // With a loader of 80, d is about 14.5 and the dot about 11.2 wide, its centre some 27 points
    // right of the middle; that distance is the ring's radius.
    dot->setFrame({(W - d) / 2 + 2 * d, (H - d) / 2, d / 1.3, d / 1.3});
    dot->backgroundColor = colors.front();
    dot->cornerRadius = dot->frame().width() / 2;

    auto replicator = platform::CALayer::make<platform::CAReplicatorLayer>();
    replicator->setFrame(own);
    replicator->instanceCount = kDots;
    // Each copy runs 0.1 seconds behind the one before, turned a further 36 degrees. A pulse takes
    // 0.5 seconds each way, so ten copies spread one full pulse around the ring; changing the
    // count, delay or duration alone breaks that match.
    replicator->instanceDelay = 0.1;
    replicator->instanceTransform =
        platform::CATransform3DMakeRotation(2 * std::numbers::pi / kDots, 0, 0, 1);

    layer()->addSublayer(replicator);
    replicator->addSublayer(dot);

    auto scale = std::make_shared<platform::CABasicAnimation>("transform.scale");
    scale->toValue = 0.4;
    scale->duration = 0.5;
    scale->autoreverses = true;
    scale->repeatCount = std::numeric_limits<float>::infinity();
    scale->timingFunction = platform::CAMediaTimingFunctionName::easeInEaseOut;
    dot->add(scale, "scaleAnimation");

    auto rotation = std::make_shared<platform::CABasicAnimation>("transform.rotation");
    rotation->toValue = -2 * std::numbers::pi;
    rotation->duration = 6;
    rotation->repeatCount = std::numeric_limits<float>::infinity();
    // Linear timing keeps the speed even where one turn runs into the next.
    rotation->timingFunction = platform::CAMediaTimingFunctionName::linear;
    rotation->autoreverses = false;
    replicator->add(rotation, "rotationAnimation");

    if (colors.size() > 1) {
        auto colorChange = std::make_shared<platform::CAKeyframeAnimation>("backgroundColor");
        for (const auto& color : colors) colorChange->values.emplace_back(color);
        colorChange->duration = 2;
        colorChange->repeatCount = std::numeric_limits<float>::infinity();
        colorChange->autoreverses = true;
        dot->add(colorChange, "colorAnimation");
    }

    isAnimating = true;
    setHidden(false);
}

void QelLoader::hideLoader() {
    if (!isAnimating) return;
    if (auto window = platform::UIApplication::shared().keyWindow()) {
        window->setUserInteractionEnabled(true);
        // Iterates over a copy, since removing a subview changes the window's own list. Repeated
        // showings may have left several overlays, so the loop does not stop at the first.
        const auto subviews = window->subviews();
        for (const auto& subview : subviews) {
            if (subview->accessibilityIdentifier() == kOverlayIdentifier) subview->removeFromSuperview();
        }
    }
    const auto sublayers = layer()->sublayers();
    for (const auto& sublayer : sublayers) sublayer->removeFromSuperlayer();
    isAnimating = false;
    setHidden(true);
    // Empties only the `sharedInstance` slot; `shared()` holds its own pointer, so the loader
    // survives for the next hold.
    destroyShardInstance();
}

void QelLoader::ResumeLoader() {
    if (!isAnimating) return;
    // Only the animation starts over: taking the overlay away here would hand the customer the
    // screen's buttons while an exchange (the payment's final query among them) is under way.
    const auto sublayers = layer()->sublayers();
    for (const auto& sublayer : sublayers) sublayer->removeFromSuperlayer();
    // Must be cleared first, or `AnimationStart` would return at once and leave the ring without
    // layers.
    isAnimating = false;
    AnimationStart();
}

void QelLoader::extensionHostDidBecomeActive(const platform::Notification&) { ResumeLoader(); }

platform::UIColor QelLoader::randomColor() {
    // Separate statements fix the order of the draws, which constructor arguments would leave
    // unspecified.
    const double red = drand48();
    const double green = drand48();
    const double blue = drand48();
    return platform::UIColor(red, green, blue, 1);
}

}  // namespace kestrova
