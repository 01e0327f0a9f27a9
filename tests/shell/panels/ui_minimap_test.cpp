/*
 * Follows the minimap from waiting to copying. As long as the browser is not initialized the image
 * stays hidden and no render texture exists; the first frame after that creates the texture, shows
 * the image and logs the start. From then on each frame copies the browser's page, provided there
 * is one.
 */
#include "shell/panels/ui_minimap.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/render/texture_2d.hpp"
#include "engine/ui/rect_transform.hpp"
#include "shell/panels/ui_browser.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;

TEST(UIMinimap, HiddenUntilTheBrowserIsReadyThenCopiesItsPageEachFrame) {
    LogCapture log;
    engine::TestWorld world;
    auto& browser = world->CreateObject("Browser").AddComponent<UIBrowser>();
    engine::SceneObject& imageObject = world->CreateObject("Minimap");
    // The fractional size shows that the texture's dimensions are cut to whole pixels, not
    // rounded: 320.7 becomes 320 and 180.2 becomes 180. The log line keeps the fractions.
    imageObject.AddComponent<engine::RectTransform>().setSizeDelta({320.7f, 180.2f});
    auto& image = imageObject.AddComponent<engine::RawImage>();
    auto& minimap = world->CreateObject("MinimapView").AddComponent<UIMinimap>();
    minimap.destImage = &image;
    minimap.browser = &browser;

    world.RunFrames(5);
    EXPECT_FALSE(image.enabled());
    EXPECT_EQ(minimap.renderTexture(), nullptr);
    EXPECT_FALSE(log.Contains("UIMinimap.Start"));

    browser.Initialized = true;
    world.Frame();
    EXPECT_TRUE(image.enabled());
    const auto& target = minimap.renderTexture();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width(), 320);
    EXPECT_EQ(target->height(), 180);
    EXPECT_EQ(target->depth(), 0);
    EXPECT_TRUE(target->useMipMap);
    EXPECT_TRUE(target->useDynamicScale);
    EXPECT_EQ(target->filterMode, engine::FilterMode::Bilinear);
    EXPECT_TRUE(target->IsCreated());
    EXPECT_EQ(image.texture, target);
    EXPECT_TRUE(
        log.Has(LogLevel::Info, "UIMinimap.Start: material = null, size = (320.70, 180.20)"));

    // No page texture yet: nothing to copy.
    world.Frame();
    EXPECT_EQ(minimap.copies(), 0u);
    auto page = std::make_shared<engine::Texture2D>(64, 32);
    browser.Texture = page;
    world.RunFrames(3);
    // Three frames with a page give three copies. The earlier frames without one added nothing,
    // and the unchanged page is copied again each time.
    EXPECT_EQ(minimap.copies(), 3u);
    // The minimap hands out a weak reference to the page, so it has to be locked before the
    // comparison.
    EXPECT_EQ(minimap.lastCopied().lock(), page);
}

}  // namespace
}  // namespace teleop::test
