// The start-up screen: the background layout, filling the stage at every size.
#include "app/Application.h"

#include "display/Layout.h"
#include "display/Shape.h"

#include <algorithm>

namespace quillo {

namespace {

class BackgroundScreen final : public Object {
public:
    explicit BackgroundScreen(Stage& stage)
        : m_stage(stage)
        , m_layout(Layout::load("hintergrund"))
        , m_background(m_layout.require<Shape>("background"))
        , m_content(m_layout.require<Container>("content"))
    {
        stage.addChild(m_layout.root());
        fit();
        m_resize = stage.addEventListener(DisplayEventType::RESIZE, [this](const Event&) { fit(); });
    }

    ~BackgroundScreen() override { m_layout.root()->removeFromParent(); }

private:
    // The background stretches over the whole stage; the content keeps its proportions and
    // sits in the middle.
    void fit()
    {
        double w = m_stage.stageWidth(), h = m_stage.stageHeight();
        double designW = m_layout.designWidth(), designH = m_layout.designHeight();
        if (w <= 0 || h <= 0 || designW <= 0 || designH <= 0)
            return;
        m_background->setWidth(w);
        m_background->setHeight(h);
        double scale = std::min(w / designW, h / designH);
        m_content->setScaleX(scale);
        m_content->setScaleY(scale);
        m_content->setPosition((w - designW * scale) / 2, (h - designH * scale) / 2);
    }

    Stage& m_stage;
    Layout m_layout;
    std::shared_ptr<Shape> m_background;
    std::shared_ptr<Container> m_content;
    Subscription m_resize;
};

} // namespace

std::unique_ptr<Object> makeApplication(AppContext& context)
{
    return std::make_unique<BackgroundScreen>(context.stage);
}

} // namespace quillo
