#pragma once
// Small device services: opening a URL with the device's handler, and the advertising banner.

#include <memory>
#include <string>

namespace quillo {

class DisplayObject;

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const std::string& url) = 0;
};

class Ads {
public:
    virtual ~Ads() = default;
    virtual bool supported() const = 0;
    virtual void setChildDirected(bool childDirected) = 0;
    virtual void setUnitIds(const std::string& first, const std::string& second) = 0;
    // A banner of the standard size with its top-left corner at (x, y).
    virtual void showBanner(double x, double y) = 0;
    // The banner where it is drawn in the app's own display tree, else nullptr (an ad network
    // draws it over the app): the room keeps the windows it opens in front of it.
    virtual std::shared_ptr<DisplayObject> stageBanner() const { return nullptr; }
};

} // namespace quillo
