/*
 * Checks colour blending and the storage rules of textures, sprites and render textures without
 * drawing anything. The texture tests write through one interface and read through another,
 * floating colours on one side and raw bytes on the other, so layout and rounding show up as exact
 * numbers. Refused input is reported by a false result or ignored.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/color.hpp"
#include "engine/render/render_texture.hpp"
#include "engine/render/sprite.hpp"
#include "engine/render/texture_2d.hpp"

namespace engine {
namespace {

TEST(Color, LerpClampsItsParameter) {
    struct Case {
        float t;
        Color expected;
    };
    const Color from{0, 1, 0, 1};
    const Color to{1, 0, 0, 0};
    for (const Case& c : {Case{0.0f, from}, Case{1.0f, to}, Case{0.5f, {0.5f, 0.5f, 0, 0.5f}},
                          Case{-2.0f, from}, Case{3.0f, to}}) {
        EXPECT_EQ(Color::Lerp(from, to, c.t), c.expected) << c.t;
    }
    // Without the clamp the result is from + 2 * (to - from): red 0 + 2 = 2, green 1 - 2 = -1,
    // alpha 1 - 2 = -1.
    EXPECT_EQ(Color::LerpUnclamped(from, to, 2.0f), Color(2, -1, 0, -1));
}

TEST(Texture2D, PixelsRoundTripAsRgba32) {
    Texture2D tex(2, 2);
    EXPECT_EQ(tex.GetPixel(1, 1), Color::clear);
    tex.SetPixel(1, 0, Color::white);
    tex.SetPixel(0, 1, {1.0f, 0.5f, 0.0f, 1.0f});
    EXPECT_EQ(tex.GetPixel(1, 0), Color::white);
    const Color c = tex.GetPixel(0, 1);
    EXPECT_NEAR(c.g, 0.5f, 1.0f / 255.0f);  // 8 bits per channel
    // Pixels lie row by row at four bytes each, so (0, 1) in a texture two wide is pixel 1 * 2 + 0
    // = 2 and starts at byte 8. Its green, 0.5 * 255 = 127.5, is stored rounded up as 128.
    EXPECT_EQ(tex.GetRawTextureData()[8], 255);
    EXPECT_EQ(tex.GetRawTextureData()[9], 128);
}

TEST(Texture2D, RefusesBuffersOfTheWrongSize) {
    Texture2D tex(2, 1);
    EXPECT_FALSE(tex.SetPixels(std::vector<Color>(3, Color::white)));
    EXPECT_TRUE(tex.SetPixels(std::vector<Color>(2, Color::white)));
    // A 2 by 1 texture needs exactly 2 * 1 * 4 = 8 bytes, so 7 are refused.
    EXPECT_FALSE(tex.LoadRawTextureData(std::vector<std::uint8_t>(7, 0)));
    EXPECT_TRUE(tex.LoadRawTextureData(std::vector<std::uint8_t>(8, 0)));
    EXPECT_EQ(tex.GetPixel(1, 0), Color::clear);

    tex.SetPixel(5, 5, Color::red);  // outside: ignored
    EXPECT_EQ(tex.GetPixel(5, 5), Color::clear);

    const auto before = tex.appliedVersion();
    tex.Apply();
    EXPECT_EQ(tex.appliedVersion(), before + 1);

    tex.Reinitialize(3, 4);
    EXPECT_EQ(tex.width(), 3);
    // The buffer follows the new size: 3 * 4 pixels * 4 bytes = 48.
    EXPECT_EQ(tex.GetRawTextureData().size(), 48u);
}

TEST(Sprite, CoversItsRectangleWithThePivotGiven) {
    auto tex = std::make_shared<Texture2D>(1, 1);
    tex->SetPixel(0, 0, Color::white);
    auto sprite = Sprite::Create(tex, Rect(0, 0, 1, 1), {0.5f, 0.5f});
    EXPECT_EQ(sprite->texture(), tex);
    EXPECT_EQ(sprite->rect(), Rect(0, 0, 1, 1));
    EXPECT_EQ(sprite->pivot(), glm::vec2(0.5f, 0.5f));
}

TEST(RenderTexture, IsCreatedOnlyWithAPositiveSize) {
    RenderTexture rt(256, 128, 0);
    EXPECT_FALSE(rt.IsCreated());
    EXPECT_TRUE(rt.Create());
    EXPECT_EQ(rt.width(), 256);
    EXPECT_EQ(rt.depth(), 0);
    rt.Release();
    EXPECT_FALSE(rt.IsCreated());
    RenderTexture empty(0, 10);
    EXPECT_FALSE(empty.Create());
}

}  // namespace
}  // namespace engine
