/*
 * Lays out a white view with a header text, a close button beside it and a table below. The frames
 * are computed once from the view's bounds at the time of the call, so the view needs its size
 * beforehand. The device model decides only the button's size and left edge. Callers get the parts
 * back and attach the button's action and the table's content themselves.
 */
#include "kestrova/info/CloseButton.h"

#include <optional>
#include <string>

#include "kestrova/core/K.h"
#include "kestrova/core/KestrovaHandlers.h"
#include "kestrova/core/Util.h"
#include "kestrova/info/InfoTesting.h"
#include "kestrova/platform/uikit/UIButton.h"
#include "kestrova/platform/uikit/UILabel.h"
#include "kestrova/platform/uikit/UITableView.h"
#include "kestrova/records/DeviceModelName.h"

namespace kestrova {

namespace {

std::optional<std::string>& modelNameOverride() {
    static std::optional<std::string> name;
    return name;
}

// The label ends at viewWidth - 45, exactly where the larger close button begins, so the two never
// overlap.
std::shared_ptr<platform::UILabel> makeHeaderLabel(double viewWidth, double statusBarHeight) {
    auto label = std::make_shared<platform::UILabel>(
        platform::CGRect{10, statusBarHeight + 10, viewWidth - 55, 40});
    label->setNumberOfLines(2);
    label->setLineBreakMode(platform::NSLineBreakMode::byWordWrapping);
    label->setTextAlignment(platform::NSTextAlignment::justified);
    label->setTextColor(platform::UIColor::darkText());
    label->setFont(K::UI::font(K::UI::FontStyle::regular, 14));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

}  // namespace

void setDeviceModelNameForTesting(std::optional<std::string> modelName) {
    modelNameOverride() = std::move(modelName);
}

bool isSmallDevice() {
    // An override wins whenever it holds a value, even an empty text; setting no value restores
    // the real model name.
    const std::string& name = modelNameOverride() ? *modelNameOverride() : deviceModelName();
    // Substring match, so a longer name that contains "iPhone SE" counts as well.
    return name.find("iPhone SE") != std::string::npos ||
           name.find("iPhone 5s") != std::string::npos;
}

std::shared_ptr<platform::UIButton> makeCloseButton(const platform::CGRect& frame) {
    auto button = std::make_shared<platform::UIButton>(frame);
    button->setContentMode(platform::UIView::ContentMode::scaleAspectFit);
    button->setClipsToBounds(true);
    button->setTintColor(uiHandler().colorStore.primary_color);
    setImageFromBundle(*button, "close", platform::UIControl::State::normal);
    return button;
}

// Both sizes end 10 points from the right edge: at width 320 the larger spans 275 to 310, the
// smaller 285 to 310.
platform::CGRect closeButtonFrame(double viewWidth, double statusBarHeight) {
    return isSmallDevice() ? platform::CGRect{viewWidth - 45, statusBarHeight + 10, 35, 35}
                           : platform::CGRect{viewWidth - 35, statusBarHeight + 10, 25, 25};
}

HeaderedTable addHeaderedTable(platform::UIView& view, double statusBarHeight,
                               const std::string& headerText) {
    const platform::CGRect bounds = view.bounds();
    const double W = bounds.width(), H = bounds.height();
    view.setBackgroundColor(platform::UIColor::white());

    HeaderedTable parts;
    parts.header = makeHeaderLabel(W, statusBarHeight);
    parts.header->setText(headerText);
    parts.closeButton = makeCloseButton(closeButtonFrame(W, statusBarHeight));
    // Replaces the button's vertical position with the header's middle, keeping its horizontal
    // one.
    parts.closeButton->setCenter({parts.closeButton->center().x, parts.header->center().y});
    view.addSubview(parts.header);
    view.addSubview(parts.closeButton);

    // With a status bar of 20 the header spans 30 to 70, so the table starts at 80 and fills the
    // rest.
    const double tableTop = parts.header->frame().maxY() + 10;
    parts.table = std::make_shared<platform::UITableView>(
        platform::CGRect{10, tableTop, W - 20, H - tableTop});
    parts.table->setSeparatorColor(platform::UIColor::white());
    parts.table->setSeparatorInset({0, 0, 0, 0});
    view.addSubview(parts.table);
    return parts;
}

}  // namespace kestrova
