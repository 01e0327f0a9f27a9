/*
 * Runs a PingColorMonitor in a test world and checks its label text, indicator colour, failure
 * count and the release of its pings. PingScene builds the objects, and FakePings gives the
 * monitor a factory whose pings take their results from a script, so the scripted tests advance
 * only by frames of fixed length. A test fills the script, activates the indicator, sets an
 * address and runs a counted number of frames. Once the monitor runs, setting an address starts a
 * ping at once, and later pings follow after 1 s of frame time. The real-ping test also has to
 * wait in real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/io/log.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/shader.hpp"
#include "link/ping_color_monitor.hpp"

namespace teleop::test {
namespace {

using engine::Color;
using engine::LogCapture;
using engine::LogLevel;

// A quarter is exact in binary, so summed frames hit the 1 s and 2 s limits exactly and the frame
// counts below hold without rounding slack.
constexpr double kDt = 0.25;  // four frames per update interval
const Color kGreen{0, 1, 0, 1};
const Color kOrange{1, 0.5f, 0, 1};
const Color kRed{1, 0, 0, 1};

// Scripted pings: each created ping takes the next result. Answers are there at
// once; a ping that never answers stays pending until released.
struct FakePings {
    // For Answer, ms is the round trip. For Fail it picks the kind of failure: 0 makes the factory
    // throw, while another value gives a finished ping whose time() is -1.
    struct Result {
        enum Kind { Answer, Never, Fail } kind = Answer;
        int ms = 0;
    };
    // Owned jointly by the created list and the ping, so a test can read released after the ping
    // is gone, and a ping that outlives FakePings can still mark it.
    struct Record {
        std::string address;
        bool released = false;
    };
    class Pending : public PingColorMonitor::PendingPing {
      public:
        Pending(Result result, std::shared_ptr<Record> record)
            : result_(result), record_(std::move(record)) {}
        ~Pending() override { record_->released = true; }
        bool isDone() const override { return result_.kind != Result::Never; }
        int time() const override { return result_.kind == Result::Answer ? result_.ms : -1; }

      private:
        Result result_;
        std::shared_ptr<Record> record_;
    };

    // The returned function keeps a pointer to this object, so FakePings must not move or end
    // while the monitor may still ask for pings.
    PingColorMonitor::PingFactory Factory() {
        return
            [this](const std::string& address) -> std::unique_ptr<PingColorMonitor::PendingPing> {
                // With the script used up, further pings stay pending, so a test need not script
                // the ones it does not look at.
                Result next = script.empty() ? Result{Result::Never, 0} : script.front();
                if (!script.empty()) script.pop_front();
                // Thrown after the script entry is taken but before a record exists: a failed
                // creation uses up a result, yet created does not grow.
                if (next.kind == Result::Fail && next.ms == 0) throw std::invalid_argument("boom");
                auto record = std::make_shared<Record>(Record{address});
                created.push_back(record);
                return std::make_unique<Pending>(next, record);
            };
    }

    std::deque<Result> script;
    std::vector<std::shared_ptr<Record>> created;
};

const FakePings::Result kNever{FakePings::Result::Never, 0};
const FakePings::Result kThrow{FakePings::Result::Fail, 0};
const FakePings::Result kNegative{FakePings::Result::Fail, -1};

// The scene starts with the indicator hidden and the monitor not yet run. Tests may set an address
// or script first and then call Activate, which also runs one frame.
struct PingScene {
    explicit PingScene(bool fake = true, bool withRenderer = true) {
        label = &world->CreateObject("PingText").AddComponent<engine::Label>();
        indicator = &world->CreateObject("PingIndicator");
        // Hidden before the monitor is added, so that the label and the fake factory are in place
        // by the time it starts.
        indicator->SetActive(false);
        original = std::make_shared<engine::Material>(engine::Shader::Find("Lit"));
        if (withRenderer)
            indicator->AddComponent<engine::MeshRenderer>().setSharedMaterial(original);
        monitor = &indicator->AddComponent<PingColorMonitor>();
        monitor->pingText = label;
        if (fake) monitor->SetPingFactory(pings.Factory());
    }
    void Activate() {
        indicator->SetActive(true);
        world.Frame(kDt);
    }
    Color color() const {
        return indicator->GetComponent<engine::Renderer>()->sharedMaterial()->color();
    }
    const std::string& text() const { return label->text(); }
    // One ping cycle for pings that answer at once.
    void NextCycle() { world.RunFrames(4, kDt); }

    engine::TestWorld world;
    FakePings pings;
    engine::Label* label = nullptr;
    engine::SceneObject* indicator = nullptr;
    std::shared_ptr<engine::Material> original;
    PingColorMonitor* monitor = nullptr;
};

TEST(PingIndicator, StartsRedWithOwnMaterialAndRestoresItOnDestroy) {
    PingScene scene;
    scene.Activate();
    auto* renderer = scene.indicator->GetComponent<engine::Renderer>();
    EXPECT_NE(renderer->sharedMaterial(), scene.original);
    EXPECT_EQ(scene.color(), kRed);
    EXPECT_EQ(scene.original->color(), Color::white);
    EXPECT_EQ(scene.text(), "No Device");
    EXPECT_TRUE(scene.monitor->isCoroutineRunning());
    EXPECT_TRUE(scene.pings.created.empty());

    scene.monitor->SetConnectedDeviceIP("10.0.0.7");
    scene.pings.script.push_back(kNever);
    // Destroys only the monitor component, so the renderer pointer stays valid and can show that
    // the original material is back.
    scene.world->DestroyImmediate(*scene.monitor);
    EXPECT_EQ(renderer->sharedMaterial(), scene.original);
    ASSERT_FALSE(scene.pings.created.empty());
    EXPECT_TRUE(scene.pings.created.back()->released);
}

TEST(PingIndicator, WithoutRendererItDisablesItself) {
    PingScene scene(true, /*withRenderer=*/false);
    scene.monitor->SetConnectedDeviceIP("10.0.0.7");
    scene.Activate();
    scene.NextCycle();
    EXPECT_FALSE(scene.monitor->enabled());
    EXPECT_FALSE(scene.monitor->isCoroutineRunning());
    EXPECT_TRUE(scene.pings.created.empty());
}

// Texts and colours after a run of answers, one per cycle.
TEST(PingIndicator, ShowsTheMeanOnceEnoughResultsAreIn) {
    struct Case {
        const char* name;
        std::vector<int> answers;
        std::vector<std::string> firstTexts;  // after the first answers
        std::string finalText;
        Color finalColor;
    };
    // Parentheses matter here: nine elements of 200, where braces would give the two elements 9
    // and 200. With the 201 added, the mean is 2001 / 10 = 200.1, just past the orange limit of
    // 200.
    std::vector<int> mean2001(9, 200);
    mean2001.push_back(201);
    // Eleven answers against a history of ten. If the 1000 stayed in, the mean would be 1100 / 11
    // = 100.0; with it dropped, ten tens give 10.0.
    std::vector<int> drops(11, 10);
    drops[0] = 1000;
    const Case cases[] = {
        {"first answers",
         {12, 15, 18},
         {"Ping: 12.0ms (1/3)", "Ping: 15.0ms (2/3)"},
         "Ping: 15.0ms",
         kGreen},
        {"exactly 50", {50, 50, 50}, {}, "Ping: 50.0ms", kGreen},
        {"exactly 200", {200, 200, 200}, {}, "Ping: 200.0ms", kOrange},
        {"200.1", mean2001, {}, "Ping: 200.1ms", kRed},
        {"oldest of 11 dropped", drops, {}, "Ping: 10.0ms", kGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PingScene scene;
        for (int ms : c.answers) scene.pings.script.push_back({FakePings::Result::Answer, ms});
        scene.Activate();
        scene.monitor->SetConnectedDeviceIP("10.0.0.7");
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // The first answer is already in when SetConnectedDeviceIP returns, so only the later
            // ones need a cycle.
            if (i > 0) scene.NextCycle();
            ASSERT_EQ(scene.pings.created.size(), i + 1);
            if (i < c.firstTexts.size()) {
                EXPECT_EQ(scene.text(), c.firstTexts[i]);
                EXPECT_EQ(scene.color(), kRed);  // too few results to colour by
            }
        }
        EXPECT_EQ(scene.text(), c.finalText);
        EXPECT_EQ(scene.color(), c.finalColor);
        EXPECT_LE(scene.monitor->pingHistory().size(), 10u);
        EXPECT_EQ(scene.pings.created.front()->address, "10.0.0.7");
        EXPECT_TRUE(scene.pings.created.back()->released);
    }
}

TEST(PingIndicator, CountsFailuresUntilASuccess) {
    LogCapture log;
    PingScene scene;
    // The pause before the next ping, then its 2 s of frame time without an answer.
    auto nextFailure = [&scene] { scene.world.RunFrames(4 + 7, kDt); };
    // The pings take these in order: three timeouts, a success that clears the count, then
    // timeout, negative time, exception and two more timeouts, which make five failures in a row.
    // The last entry feeds a sixth failure, to show that the error text stays.
    scene.pings.script = {kNever, kNever,    kNever, {FakePings::Result::Answer, 30},
                          kNever, kNegative, kThrow, kNever,
                          kNever, kNever};
    scene.Activate();
    scene.monitor->SetConnectedDeviceIP("10.0.0.7");
    const std::pair<const char*, Color> steps[] = {{"Ping: Timeout (1/5)", kRed},
                                                   {"Ping: Timeout (2/5)", kRed},
                                                   {"Ping: Timeout (3/5)", kRed}};
    for (const auto& [text, color] : steps) {
        // Seven frames bring the pending ping to its timeout. The four after the checks are the
        // pause, and the last of them starts the next ping; in the third round that ping answers,
        // hence the 30.0ms text after the loop.
        scene.world.RunFrames(7, kDt);
        EXPECT_EQ(scene.text(), text);
        EXPECT_EQ(scene.color(), color);
        scene.world.RunFrames(4, kDt);
    }
    EXPECT_EQ(scene.text(), "Ping: 30.0ms (1/3)");
    EXPECT_EQ(scene.monitor->failedPingsCount(), 0);
    nextFailure();
    EXPECT_EQ(scene.text(), "Ping: Timeout (1/5)");  // the count started again
    // Four frames are enough here, because the next two results fail as soon as the ping is
    // started and need no timeout.
    scene.world.RunFrames(4, kDt);
    EXPECT_EQ(scene.text(), "Ping: Timeout (2/5)");  // a negative round trip
    scene.world.RunFrames(4, kDt);
    EXPECT_EQ(scene.text(), "Ping: Timeout (3/5)");  // a ping that could not be made
    EXPECT_TRUE(log.Has(LogLevel::Error, "StartPing error: boom"));
    nextFailure();
    EXPECT_EQ(scene.text(), "Ping: Timeout (4/5)");
    nextFailure();
    EXPECT_EQ(scene.text(), "Ping: Error");
    EXPECT_EQ(scene.color(), kRed);
    EXPECT_EQ(scene.monitor->currentAveragePing(), -1.0f);
    nextFailure();
    EXPECT_EQ(scene.text(), "Ping: Error");
}

TEST(PingIndicator, TimeoutIsSummedFrameTimeThenOnePause) {
    PingScene scene;
    scene.pings.script = {kNever, kNever};
    scene.Activate();
    scene.monitor->SetConnectedDeviceIP("10.0.0.7");
    ASSERT_EQ(scene.pings.created.size(), 1u);
    // The start frame counts its own delta: 0.25 s + 7 frames = 2 s.
    scene.world.RunFrames(6, kDt);
    EXPECT_FALSE(scene.pings.created[0]->released);
    scene.world.Frame(kDt);
    EXPECT_TRUE(scene.pings.created[0]->released);
    EXPECT_EQ(scene.text(), "Ping: Timeout (1/5)");
    // Unlike the timeout, the pause does not count the frame it begins in: three frames make 0.75
    // s and no new ping, the fourth makes 1 s.
    scene.world.RunFrames(3, kDt);
    EXPECT_EQ(scene.pings.created.size(), 1u);
    scene.world.Frame(kDt);
    EXPECT_EQ(scene.pings.created.size(), 2u);  // 1 s after the failure
}

TEST(PingIndicator, AddressBeforeStartAndAddressChanges) {
    PingScene scene;
    scene.pings.script = {kNever, {FakePings::Result::Answer, 20}};
    // Set while the indicator's object is still hidden: only recorded.
    scene.monitor->SetConnectedDeviceIP("10.0.0.7");
    EXPECT_TRUE(scene.monitor->hasConnectedDevice());
    EXPECT_TRUE(scene.pings.created.empty());
    scene.Activate();
    ASSERT_EQ(scene.pings.created.size(), 1u);
    EXPECT_EQ(scene.pings.created[0]->address, "10.0.0.7");

    // A change while the ping is pending restarts the cycle with the new address.
    scene.world.RunFrames(2, kDt);
    // No frame runs between this call and the checks, so the old ping must be released and the new
    // one started and answered within the call.
    scene.monitor->SetConnectedDeviceIP("10.0.0.8");
    ASSERT_EQ(scene.pings.created.size(), 2u);
    EXPECT_TRUE(scene.pings.created[0]->released);
    EXPECT_EQ(scene.pings.created[1]->address, "10.0.0.8");
    EXPECT_EQ(scene.text(), "Ping: 20.0ms (1/3)");

    // No address: "No Device" in red, every cycle.
    scene.monitor->SetConnectedDeviceIP("");
    EXPECT_EQ(scene.text(), "No Device");
    EXPECT_EQ(scene.color(), kRed);
    // Blanked so that the next check proves the cycle writes the text again, not that the old text
    // was left standing.
    scene.label->setText("");
    scene.NextCycle();
    EXPECT_EQ(scene.text(), "No Device");
    EXPECT_EQ(scene.pings.created.size(), 2u);
}

TEST(PingIndicator, QuitStopsOutputAndReleasesThePing) {
    PingScene scene;
    scene.pings.script = {kNever};
    scene.Activate();
    scene.monitor->SetConnectedDeviceIP("10.0.0.7");
    scene.world->Quit();
    EXPECT_TRUE(scene.pings.created[0]->released);
    scene.label->setText("kept");
    // These 5 s of frame time exceed the 2 s timeout plus the 1 s pause, so a cycle still running
    // would have overwritten the label.
    scene.world.RunFrames(20, kDt);
    EXPECT_EQ(scene.text(), "kept");
    EXPECT_FALSE(scene.monitor->isCoroutineRunning());
}

// The engine's own ICMP echo on loopback, and an address text it refuses.
TEST(PingIndicatorRealPing, PingsLoopbackAndRefusesBadAddresses) {
    {
        PingScene scene(/*fake=*/false);
        scene.Activate();
        scene.monitor->SetConnectedDeviceIP("127.0.0.1");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (scene.monitor->isPinging() && std::chrono::steady_clock::now() < end) {
            // The timeout counts frame time, so the step is kept small: 2 s take about 2000
            // frames, each with a sleep of at least 1 ms, which leaves a real echo time to arrive.
            // Steps of kDt would time out after a few milliseconds.
            scene.world.Frame(0.001);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(std::regex_match(scene.text(), std::regex(R"(Ping: \d+\.0ms \(1/3\))")))
            << scene.text();
    }
    {
        LogCapture log;
        PingScene scene(/*fake=*/false);
        scene.Activate();
        scene.monitor->SetConnectedDeviceIP("10.0.0.300; reboot");
        // The text is not a valid IPv4 address. The refusal is logged once and counts as an
        // ordinary failure at once, without a frame or a timeout.
        EXPECT_EQ(log.Count(LogLevel::Error, "StartPing error: "), 1u);
        EXPECT_EQ(scene.text(), "Ping: Timeout (1/5)");
    }
}

}  // namespace
}  // namespace teleop::test
