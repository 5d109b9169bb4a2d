#pragma once
// Small device services: opening a URL with the device's handler, and the advertising banner.

#include <string>

namespace quillo {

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
};

} // namespace quillo
