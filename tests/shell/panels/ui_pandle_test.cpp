/*
 * Checks a connect button whose clicks toggle a connected state and, where a label is present, its
 * text. Start-up subscribes to the button and sets the label, so a frame must run before the first
 * click.
 */
#include "shell/panels/ui_pandle.hpp"

#include <gtest/gtest.h>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;

TEST(UIPandle, EachClickFlipsTheLabelBetweenConnectAndDisconnect) {
    LogCapture log;
    engine::TestWorld world;
    engine::SceneObject& object = world->CreateObject("Pandle");
    auto& button = world->CreateObject("Connect", &object).AddComponent<engine::Button>();
    auto& label = world->CreateObject("Text", &object).AddComponent<engine::Label>("Connect");
    auto& pandle = object.AddComponent<UIPandle>();
    pandle.connectButton = &button;
    pandle.buttonText = &label;
    world.Frame();
    EXPECT_TRUE(log.Has(LogLevel::Info, "[UIPandle] Start"));
    // The label was created with the English "Connect"; start-up replaces it with the Chinese word
    // for connect. After a click it reads "disconnect", so the text names what the next click
    // does.
    EXPECT_EQ(label.text(), "连接");

    button.Click();
    EXPECT_TRUE(pandle.isConnected);
    EXPECT_EQ(label.text(), "断开连接");
    button.Click();
    EXPECT_FALSE(pandle.isConnected);
    EXPECT_EQ(label.text(), "连接");
    EXPECT_EQ(log.Count(LogLevel::Info, "[UIPandle] Button clicked"), 2u);
}

// buttonText stays unset here, so start-up and the click must both work without a label.
TEST(UIPandle, WithoutALabelOnlyTheStateFlips) {
    engine::TestWorld world;
    engine::SceneObject& object = world->CreateObject("Pandle");
    auto& button = world->CreateObject("Connect", &object).AddComponent<engine::Button>();
    auto& pandle = object.AddComponent<UIPandle>();
    pandle.connectButton = &button;
    world.Frame();
    button.Click();
    EXPECT_TRUE(pandle.isConnected);
}

}  // namespace
}  // namespace teleop::test
