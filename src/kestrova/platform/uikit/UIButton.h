#pragma once
// Buttons: titles, title colours, images and background images per control state, shown through
// `titleLabel` and `imageView`. A value for the current state falls back to the selected state's
// (when selected) and then to the normal state's. Title colour without any value: the tint for a
// system button (a grey when disabled), white for a custom one.
//
// Layout (`layoutSubviews`): the image and the title sit side by side, image first, inside the
// bounds less `contentEdgeInsets`, each shifted by its own edge insets, placed horizontally by
// `contentHorizontalAlignment` and centred vertically (or per `contentVerticalAlignment`).
// `sizeThatFits` is the title's size plus the image's width plus the content insets.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kestrova/platform/uikit/NSAttributedString.h"
#include "kestrova/platform/uikit/UIControl.h"
#include "kestrova/platform/uikit/UIImage.h"
#include "kestrova/platform/uikit/UIImageView.h"
#include "kestrova/platform/uikit/UILabel.h"

namespace kestrova::platform {

class UIButton : public UIControl {
public:
    enum class ButtonType {
        custom,
        system,
        detailDisclosure,
        infoLight,
        infoDark,
        contactAdd,
        close
    };

    UIButton();  // custom
    explicit UIButton(ButtonType type);
    explicit UIButton(const CGRect& frame);  // custom
    UIButton(ButtonType type, const CGRect& frame);

    ButtonType buttonType() const { return type_; }

    std::optional<std::string> title(State state) const;
    void setTitle(std::optional<std::string> title, State state);
    std::optional<UIColor> titleColor(State state) const;
    void setTitleColor(std::optional<UIColor> color, State state);
    std::shared_ptr<UIImage> image(State state) const;
    void setImage(std::shared_ptr<UIImage> image, State state);
    std::shared_ptr<UIImage> backgroundImage(State state) const;
    void setBackgroundImage(std::shared_ptr<UIImage> image, State state);
    std::optional<NSAttributedString> attributedTitle(State state) const;
    void setAttributedTitle(std::optional<NSAttributedString> title, State state);

    // For the current state, with the fallbacks above.
    std::optional<std::string> currentTitle() const;
    UIColor currentTitleColor() const;
    std::shared_ptr<UIImage> currentImage() const;
    std::shared_ptr<UIImage> currentBackgroundImage() const;
    std::optional<NSAttributedString> currentAttributedTitle() const;

    const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

    UIEdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(UIEdgeInsets insets) {
        contentInsets_ = insets;
        setNeedsLayout();
    }
    UIEdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(UIEdgeInsets insets) {
        titleInsets_ = insets;
        setNeedsLayout();
    }
    UIEdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(UIEdgeInsets insets) {
        imageInsets_ = insets;
        setNeedsLayout();
    }

    void layoutSubviews() override;
    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void tintColorDidChange() override { refresh(); }
    bool preventsAncestorTapRecognizers() const override { return true; }
    std::optional<std::string> inspectableText() const override { return currentTitle(); }
    std::string inspectableDetails() const override;

protected:
    void stateDidChange() override { refresh(); }

private:
    template <class V>
    static std::optional<V> lookup(const std::map<State, V>& values, State state);
    // Copies the current state's title, colour and image into the subviews.
    void refresh();

    ButtonType type_;
    std::map<State, std::string> titles_;
    std::map<State, UIColor> titleColors_;
    std::map<State, std::shared_ptr<UIImage>> images_;
    std::map<State, std::shared_ptr<UIImage>> backgroundImages_;
    std::map<State, NSAttributedString> attributedTitles_;
    std::shared_ptr<UILabel> titleLabel_;
    std::shared_ptr<UIImageView> imageView_;
    UIEdgeInsets contentInsets_;
    UIEdgeInsets titleInsets_;
    UIEdgeInsets imageInsets_;
};

}  // namespace kestrova::platform
