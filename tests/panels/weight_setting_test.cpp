// The item mass and force panel against the robot peer over loopback: GET and
// SET with their resend, time-out and answers, the inputs' parsing, the
// dropdown labels, and answers raised on the receive thread.
#include "panels/weight_setting.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/io/log.hpp"
#include "engine/ui/text_input.hpp"
#include "overlays/number_text.hpp"
#include "panel_test_support.hpp"
#include "panels/decimal_text.hpp"
#include "panels/ui_function_setting.hpp"

namespace teleop::test {
namespace {

using engine::LogCapture;
using engine::LogLevel;

// The presence checks come before operation() because protobuf hands back a default instance for
// an unset message. Without them a datagram of another kind could pass as whichever operation is
// the enum's default. Sent() takes this as its filter.
bool IsGet(const VRData& m) {
    return m.has_vr_command() && m.vr_command().has_item_mass_force_request() &&
           m.vr_command().item_mass_force_request().operation() == GET;
}
bool IsSet(const VRData& m) {
    return m.has_vr_command() && m.vr_command().has_item_mass_force_request() &&
           m.vr_command().item_mass_force_request().operation() == SET;
}

// Values are doubles, so a test can put in numbers that a float cannot hold, such as 1e300, next
// to NaN and infinities.
ItemMassForce Record(const std::string& name, double mass, double fx, double fy, double fz) {
    ItemMassForce record;
    record.set_case_name(name);
    record.set_item_mass(mass);
    record.set_lforce_x(fx);
    record.set_lforce_y(fy);
    record.set_lforce_z(fz);
    return record;
}

// The status is a plain int and is cast on the way in, so that a test can also send a number
// without a named status, such as 9.
RobotData Answer(ItemMassForceOperation operation, int status,
                 const std::vector<ItemMassForce>& records = {}) {
    RobotData data;
    ItemMassForceResponse* response = data.mutable_item_mass_force_response();
    response->set_operation(operation);
    response->set_status(static_cast<ItemMassForceResponse_OperationStatus>(status));
    for (const auto& record : records) *response->add_item_mass_forces() = record;
    return data;
}

// Five characters over the dropdown's limit of 40, so it must be shown as 37 of them followed by
// three dots.
const std::string kLongName(45, 'L');

// Builds a panel with its own buttons, dropdown and inputs on top of PanelFixture, and shares that
// fixture's overlay with it. The tests here pass different address indexes; take an unused one for
// a new test.
struct WeightPanelFixture : PanelFixture {
    explicit WeightPanelFixture(int addressIndex) : PanelFixture(addressIndex) {
        world->Build([&] {
            engine::SceneObject& panelObject = world->CreateObject("WeightPanel");
            panel = &panelObject.AddComponent<WeightSetting>();
            const auto child = [&](const char* name) -> engine::SceneObject& {
                return world->CreateObject(name, &panelObject);
            };
            getButton = &child("Get").AddComponent<engine::Button>();
            sendButton = &child("Send").AddComponent<engine::Button>();
            dropdown = &child("Configs").AddComponent<engine::Dropdown>();
            dropdown->captionText = &child("Caption").AddComponent<engine::Label>();
            weight = &child("Weight").AddComponent<engine::TextInput>();
            forceX = &child("ForceX").AddComponent<engine::TextInput>();
            forceY = &child("ForceY").AddComponent<engine::TextInput>();
            forceZ = &child("ForceZ").AddComponent<engine::TextInput>();
            panel->GetSettingsButton = getButton;
            panel->SendDataButton = sendButton;
            panel->DropdownConfig = dropdown;
            panel->WeightInput = weight;
            panel->ForceXInput = forceX;
            panel->ForceYInput = forceY;
            panel->ForceZInput = forceZ;
            panel->loadingAnimation = overlay;
        });
        // After this frame the inputs already read 0.0 and 0.00, which the first GET test checks
        // before it clicks anything.
        world.Frame(kExactDt);
    }

    // Order is mass, then force x, y and z. The expected lists rely on it, and on the mass being
    // shown with one decimal and the forces with two.
    std::vector<std::string> Inputs() const {
        return {weight->text(), forceX->text(), forceY->text(), forceZ->text()};
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (const auto& option : dropdown->options()) labels.push_back(option.text);
        return labels;
    }
    void Edit(engine::TextInput& input, const std::string& text) {
        input.Type(text);
        input.Submit();
    }
    // The answer has been handled once the resend has stopped.
    bool Answered() {
        // A time-out clears IsRequestRunning too, so a true result alone does not prove that the
        // robot's reply got through. Check the labels, the inputs or the overlay as well where
        // that matters.
        return FramesUntil([&] { return !panel->IsRequestRunning(); });
    }
    void AnswerOnRequest(int requestNumber, RobotData answer) {
        // An atomic cannot be copied, and a callback may be. Holding the counter through a
        // shared_ptr keeps one count however often the lambda is copied.
        auto requests = std::make_shared<std::atomic<int>>(0);
        robot.SetOnReceived([this, requests, requestNumber,
                             answer = std::move(answer)](const robot_sim::ReceivedDatagram& d) {
            // GET and SET commands are both counted. The comparison is for equality, so the reply
            // goes out once: with requestNumber 3, datagrams 1 and 2 stay unanswered and so do 4
            // and later.
            if (d.message && d.message->has_vr_command() && ++*requests == requestNumber) {
                Reply(answer);
            }
        });
    }

    WeightSetting* panel = nullptr;
    engine::Button* getButton = nullptr;
    engine::Button* sendButton = nullptr;
    engine::Dropdown* dropdown = nullptr;
    engine::TextInput* weight = nullptr;
    engine::TextInput* forceX = nullptr;
    engine::TextInput* forceY = nullptr;
    engine::TextInput* forceZ = nullptr;
};

TEST(WeightSettingGet, ThirdRequestAnsweredFillsDropdownAndInputs) {
    WeightPanelFixture f(21);
    EXPECT_EQ(f.Inputs(), (std::vector<std::string>{"0.0", "0.00", "0.00", "0.00"}));
    f.getButton->Click();
    EXPECT_FALSE(f.panel->IsRequestRunning()) << "no link yet: nothing happens";
    EXPECT_FALSE(f.overlay->IsVisible());

    f.Connect();
    // The handler is in place before the click, so the first datagram is counted. The three
    // records cover a plain name, an empty one that falls back to its position in the list, and
    // one that is too long.
    f.AnswerOnRequest(3, Answer(GET, ItemMassForceResponse::SUCCESS,
                                {Record("cup", 1.26, -0.5, 3.14159, 0), Record("", 7, 1, 2, 3),
                                 Record(kLongName, 0, 0, 0, 0)}));
    f.getButton->Click();
    EXPECT_TRUE(f.overlay->IsVisible());
    ASSERT_TRUE(f.Answered());

    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_EQ(f.Labels(),
              (std::vector<std::string>{"cup", "Config 2", std::string(37, 'L') + "..."}));
    EXPECT_EQ(f.dropdown->value(), 0);
    EXPECT_EQ(f.dropdown->captionText->text(), "cup");
    // Rounding is for display only: 1.26 is shown as 1.3 and 3.14159 as 3.14, while the next check
    // finds the mass still held as 1.26.
    EXPECT_EQ(f.Inputs(), (std::vector<std::string>{"1.3", "-0.50", "3.14", "0.00"}));
    EXPECT_FLOAT_EQ(f.panel->currentWeight(), 1.26f);

    const std::size_t sent = f.SettledCount();
    // Requests go out every 0.2 s, so a resend that was still running would add about ten
    // datagrams in this time.
    f.world.RunFor(2.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent) << "the answer ends the resend";
    const auto gets = f.Sent(IsGet);
    // At least three, not exactly three: another resend may leave before the panel has handled the
    // reply to the third.
    ASSERT_GE(gets.size(), 3u);
    EXPECT_FALSE(gets[0]->vr_command().item_mass_force_request().has_data());

    f.dropdown->Pick(1);
    EXPECT_EQ(f.Inputs(), (std::vector<std::string>{"7.0", "1.00", "2.00", "3.00"}));
    f.panel->OnDropdownValueChanged(3);  // past the list: nothing
    f.panel->OnDropdownValueChanged(-1);
    EXPECT_EQ(f.weight->text(), "7.0");
}

TEST(WeightSettingGet, UnansweredRequestTimesOutAfterFiftyDatagrams) {
    WeightPanelFixture f(22);
    f.Connect();
    f.getButton->Click();
    // One datagram at the click and one every 0.2 s after it makes 50, the last at 9.8 s. At 9.9 s
    // the panel still waits for an answer; the further 0.3 s takes the clock past the ten-second
    // limit.
    f.world.RunFor(9.9, kExactDt);
    EXPECT_TRUE(f.panel->IsRequestRunning());
    f.world.RunFor(0.3, kExactDt);

    EXPECT_EQ(f.SettledCount(), 50u);
    EXPECT_FALSE(f.panel->IsRequestRunning());
    EXPECT_TRUE(f.overlay->IsVisible());
    EXPECT_EQ(f.overlayLabel->text(), "数据请求超时");
    // The time-out message takes itself down. By now about 3.2 s have passed since the limit, and
    // the object that the overlay had covered must be active again.
    f.world.RunFor(3.0, kExactDt);
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_TRUE(f.hiddenByOverlay->activeSelf());
}

TEST(WeightSettingGet, EveryStatusButSuccessIsAFailureAndShowsNoRecords) {
    // The last value has no name among the statuses, so the log line checked below shows it as a
    // bare number. It must be handled as a failure like the named ones.
    const int statuses[] = {ItemMassForceResponse::ERROR, ItemMassForceResponse::TIMEOUT,
                            ItemMassForceResponse::INVALID_REQUEST, 9};
    for (int status : statuses) {
        SCOPED_TRACE(testing::Message() << "status " << status);
        // A new fixture for each status: the checks below expect an empty dropdown and untouched
        // inputs, which state left over from an earlier round could hide or upset.
        WeightPanelFixture f(23);
        f.Connect();
        LogCapture log;
        f.getButton->Click();
        // The failed answer carries records on purpose. With an empty one, the checks below could
        // not tell ignored records from absent ones.
        f.Reply(Answer(GET, status, {Record("a", 1, 1, 1, 1), Record("b", 2, 2, 2, 2)}));
        ASSERT_TRUE(f.Answered());
        EXPECT_TRUE(f.overlay->IsVisible());
        EXPECT_EQ(f.overlayLabel->text(), "数据请求失败");
        EXPECT_TRUE(f.Labels().empty());
        EXPECT_TRUE(f.panel->serverConfigurations().empty());
        EXPECT_EQ(f.Inputs(), (std::vector<std::string>{"0.0", "0.00", "0.00", "0.00"}));
        if (status == 9) {
            EXPECT_TRUE(log.Has(LogLevel::Info,
                                "[BodyTrackingUDPClient] Received ItemMassForceResponse: "
                                "Operation=Get, Status=9"));
        }
        f.world.RunFor(3.1, kExactDt);
        EXPECT_FALSE(f.overlay->IsVisible());
    }
}

TEST(WeightSettingAnswers, FirstAnswerEndsWhicheverRequestIsPending) {
    WeightPanelFixture f(24);
    f.Connect();
    f.getButton->Click();
    f.Reply(Answer(GET, ItemMassForceResponse::SUCCESS, {Record("one", 1, 0, 0, 0)}));
    ASSERT_TRUE(f.Answered());
    ASSERT_EQ(f.Labels(), std::vector<std::string>{"one"});

    // An empty successful GET only ends the wait.
    f.getButton->Click();
    // No records are in this answer, so the list from the first GET has to stay as it was instead
    // of being cleared.
    f.Reply(Answer(GET, ItemMassForceResponse::SUCCESS));
    ASSERT_TRUE(f.Answered());
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_EQ(f.Labels(), std::vector<std::string>{"one"});

    // A late GET answer during a SET resend ends the SET and is applied as a GET.
    f.sendButton->Click();
    EXPECT_TRUE(f.panel->IsRequestRunning());
    // The pending wait is not matched against the operation of the answer. What is done with the
    // records depends on the answer's own operation, here GET, so they replace the list and fill
    // the inputs.
    f.Reply(Answer(GET, ItemMassForceResponse::SUCCESS, {Record("late", 4, 0, 0, 0)}));
    ASSERT_TRUE(f.Answered());
    EXPECT_EQ(f.Labels(), std::vector<std::string>{"late"});
    EXPECT_EQ(f.weight->text(), "4.0");

    // A SET answer with records ends the wait and changes nothing else.
    f.sendButton->Click();
    // The nines differ from what is on show: had this record been applied, the mass would read 9.0
    // and the label would be \"ignored\".
    f.Reply(Answer(SET, ItemMassForceResponse::SUCCESS, {Record("ignored", 9, 9, 9, 9)}));
    ASSERT_TRUE(f.Answered());
    EXPECT_FALSE(f.overlay->IsVisible());
    EXPECT_EQ(f.Labels(), std::vector<std::string>{"late"});
    EXPECT_EQ(f.weight->text(), "4.0");

    const std::size_t sent = f.SettledCount();
    // One second would hold about five resends, had any of the four requests above been left
    // running.
    f.world.RunFor(1.0, kExactDt);
    EXPECT_EQ(f.SettledCount(), sent);
}

TEST(WeightSettingAnswers, AnswerAfterTheTimeOutMessageStillApplies) {
    WeightPanelFixture f(25);
    f.Connect();
    f.getButton->Click();
    // 10.5 s lies after the ten-second limit but before the message hides itself, so the answer
    // arrives while the message is still up.
    f.world.RunFor(10.5, kExactDt);
    ASSERT_EQ(f.overlayLabel->text(), "数据请求超时");
    f.Reply(Answer(GET, ItemMassForceResponse::SUCCESS, {Record("x", 2, 0, 0, 0)}));
    // Answered() is of no use here: no request is running after the time-out, so it would return
    // at once, before the reply was handled. The labels are what shows that the answer was
    // applied.
    ASSERT_TRUE(f.FramesUntil([&] { return !f.Labels().empty(); }));
    EXPECT_FALSE(f.overlay->IsVisible()) << "the message is hidden at once";
}

// The operator retries while the overlay still covers the view (its message, or a
// second request behind the same overlay): once the last message has hidden itself,
// what the overlay covered is back.
TEST(WeightSettingAnswers, RetryBehindTheOverlayStillBringsTheCoveredObjectsBack) {
    // The first two cases click Get again while a message is up. The third starts a request from
    // another panel behind the same overlay while the GET is still waiting.
    enum class First { TimedOut, Failed, ModeSwitchAtOnce };
    const First cases[] = {First::TimedOut, First::Failed, First::ModeSwitchAtOnce};
    for (First first : cases) {
        SCOPED_TRACE(testing::Message() << "case " << int(first));
        WeightPanelFixture f(32);
        UIFunctionSetting* functions = nullptr;
        engine::Button* modeButton = nullptr;
        // The second panel is given the same overlay object as the weight panel. With an overlay
        // of its own, the third case would not make two requests share one.
        f.world->Build([&] {
            engine::SceneObject& object = f.world->CreateObject("FunctionPanel");
            functions = &object.AddComponent<UIFunctionSetting>();
            modeButton =
                &f.world->CreateObject("SwitchMode", &object).AddComponent<engine::Button>();
            functions->SwitchMode = modeButton;
            functions->loadingAnimation = f.overlay;
        });
        f.world.Frame(kExactDt);
        f.Connect();
        LogCapture log;

        f.getButton->Click();
        ASSERT_FALSE(f.hiddenByOverlay->activeSelf());
        switch (first) {
            case First::TimedOut:
                f.world.RunFrames(kExactFramesPerSecond * 21 / 2, kExactDt);  // 10.5 s
                ASSERT_EQ(f.overlayLabel->text(), "数据请求超时");
                f.getButton->Click();
                break;
            case First::Failed:
                f.Reply(Answer(GET, ItemMassForceResponse::ERROR));
                ASSERT_TRUE(f.Answered());
                ASSERT_EQ(f.overlayLabel->text(), "数据请求失败");
                f.getButton->Click();
                break;
            case First::ModeSwitchAtOnce:
                modeButton->Click();
                break;
        }
        EXPECT_TRUE(f.overlay->IsVisible());
        // The covered object is inactive when the overlay is shown for the second time, which is
        // the risky moment: the state to restore must be the one from before the first showing.
        EXPECT_FALSE(f.hiddenByOverlay->activeSelf());

        // Every request times out and every message hides itself.
        f.world.RunFrames(kExactFramesPerSecond * 15, kExactDt);
        // Fifteen seconds cover the ten that a retried GET waits and the roughly three that its
        // message stays up.
        EXPECT_FALSE(f.overlay->IsVisible());
        EXPECT_TRUE(f.hiddenByOverlay->activeSelf());
        EXPECT_TRUE(log.Has(LogLevel::Info,
                            "[CubeLoading] Restoring component HiddenByOverlay to original state: "
                            "True"));
        // Restoring to False would mean that the second showing had taken the already hidden
        // object for its original state, and the object would then stay hidden for good.
        EXPECT_FALSE(log.Contains("HiddenByOverlay to original state: False"));
    }
}

// What the operator types into the mass input, and the mass it leaves.
TEST(WeightSettingInputs, OnlyFiniteDecimalNumbersReplaceTheValue) {
    // An empty parsed value means that the text must be refused and the mass held before it kept.
    struct Case {
        const char* text;
        std::optional<float> parsed;
    };
    // Spaces around a number are accepted, but not inside it. 1e40 is well-formed and too large
    // for a float, and 1e999 too large even for a double; both are refused instead of becoming
    // infinity. A number followed by other text is refused as a whole, not read up to the first
    // bad character.
    const Case cases[] = {
        {"2.5", 2.5f}, {"-3.25", -3.25f}, {" 4 ", 4.0f}, {"+.5", 0.5f}, {"1e3", 1000.0f},
        {"7.", 7.0f},  {"nan", {}},       {"NaN", {}},   {"inf", {}},   {"-Infinity", {}},
        {"0x10", {}},  {"1e40", {}},      {"-1e40", {}}, {"1e999", {}}, {"1.5abc", {}},
        {"1,5", {}},   {"", {}},          {"-", {}},     {".", {}},     {"1e", {}},
        {"1 2", {}},   {"++1", {}},
    };
    WeightPanelFixture f(26);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(panels::ParseDecimalFloat(c.text), c.parsed);
        // Every round starts from 10, a value that no accepted text yields. A refused text must
        // leave it in place, and an accepted one must visibly replace it.
        f.Edit(*f.weight, "10");
        f.Edit(*f.weight, c.text);
        EXPECT_EQ(f.panel->currentWeight(), c.parsed.value_or(10.0f));
        // After a refusal the text and the held mass differ: the input may read \"nan\" while
        // currentWeight() is still 10.
        EXPECT_EQ(f.weight->text(), c.text) << "the input keeps the text as typed";
    }
}

// A real decimal-comma locale for the C library (LC_ALL) and a comma numpunct for the
// C++ global locale, for as long as it lives. When no such C locale is installed, one is
// generated with localedef into a temp folder and found through LOCPATH.
class CommaDecimalLocale {
  public:
    // Also used as the folder name of a generated locale, since setlocale looks for a folder of
    // that name under LOCPATH.
    static constexpr const char* kName = "de_DE.UTF-8";

    // The C locale's name is copied into a string first, as a later setlocale call may overwrite
    // the returned text. Members are initialised in the order of their declaration, so keep
    // previousC_ ahead of previousCpp_. The std::locale owns the facet made with new and deletes
    // it.
    CommaDecimalLocale()
        : previousC_(std::setlocale(LC_ALL, nullptr)),
          previousCpp_(std::locale::global(std::locale(std::locale::classic(), new Numpunct))) {
        if (!Use()) Generate();
    }
    ~CommaDecimalLocale() {
        std::setlocale(LC_ALL, previousC_.c_str());
        std::locale::global(previousCpp_);
        if (previousLocPath_) {
            ::setenv("LOCPATH", previousLocPath_->c_str(), 1);
        } else {
            ::unsetenv("LOCPATH");
        }
        // folder_ is set only once mkdtemp has succeeded, so nothing is removed when the locale
        // was already installed. Removal comes after the C library has been switched back from the
        // locale stored there.
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    // A copy would put back the locales and remove the folder a second time.
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }
    const std::string& why() const { return why_; }

  private:
    // Groups digits by three with a dot, so a stream that follows the global locale writes 1234.5
    // as 1.234,5. This catches formatting code that gets the decimal point right but still groups.
    struct Numpunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    bool Use() {
        // A successful setlocale is not enough: the locale counts only if its decimal point really
        // is a comma, or the test would pass without proving anything.
        active_ = std::setlocale(LC_ALL, kName) != nullptr &&
                  std::string_view(std::localeconv()->decimal_point) == ",";
        return active_;
    }
    void Generate() {
        // Not const, because mkdtemp writes the final name over the six X characters in place.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "comma-locale-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            why_ = "mkdtemp failed";
            return;
        }
        folder_ = pattern;
        // With a slash in the output path, localedef writes a folder there and leaves the system's
        // locale archive alone. The quotes keep a path with spaces in one piece.
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder_ / kName).string() + "' >/dev/null 2>&1";
        // localedef may warn with a non-zero status and still write a usable locale;
        // whether setlocale then takes it decides.
        const int status = std::system(command.c_str());
        // Copied before setenv runs, since the pointer from getenv may not outlive a change to
        // that variable. LOCPATH must then be set before Use(), whose setlocale call searches it.
        if (const char* locPath = std::getenv("LOCPATH")) previousLocPath_ = locPath;
        ::setenv("LOCPATH", folder_.c_str(), 1);
        if (Use()) return;
        // Kept for the skip message. A shell that cannot find localedef, for instance, gives exit
        // status 127 here.
        why_ = "no de_DE locale is installed and localedef could not make one (" +
               (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                  : std::string("not run")) +
               ")";
    }

    std::string previousC_;
    std::locale previousCpp_;
    std::optional<std::string> previousLocPath_;
    std::filesystem::path folder_;
    bool active_ = false;
    std::string why_;
};

TEST(WeightSettingInputs, ParsingAndShowingIgnoreTheLocale) {
    CommaDecimalLocale comma;
    // A machine that can neither find nor make the locale skips the test; nothing has been shown
    // about the parser in that case.
    if (!comma.active()) GTEST_SKIP() << comma.why();
    // The C library now reads decimal commas: a parser built on it would fail below.
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
    EXPECT_EQ(panels::ParseDecimalFloat("1.5"), 1.5f);
    EXPECT_EQ(panels::ParseDecimalFloat("-2.25e1"), -22.5f);
    EXPECT_EQ(panels::ParseDecimalFloat("1,5"), std::nullopt);
    // A value above 1000 is used so that grouping would show as well: text made with the global
    // C++ locale would read 1.234,50.
    EXPECT_EQ(FixedText(1234.5, 2), "1234.50");
    EXPECT_EQ(FixedText(0.0, 1), "0.0");
    EXPECT_EQ(FixedText(std::numeric_limits<double>::quiet_NaN(), 1), "NaN");
}

TEST(WeightSettingSend, SendsTheValuesOfTheClickWidenedAndNeverNonFinite) {
    WeightPanelFixture f(27);
    f.Connect();
    f.Edit(*f.weight, "0.1");
    // Refused, so 0.1 stays the mass. The refused \"inf\" and \"0x10\" below likewise leave their
    // forces at the starting zero.
    f.Edit(*f.weight, "1.5abc");
    f.Edit(*f.forceX, "inf");
    f.Edit(*f.forceY, "-3.25");
    f.Edit(*f.forceZ, "0x10");
    f.sendButton->Click();
    f.Edit(*f.weight, "9");  // later edits do not change what is resent
    f.world.RunFor(0.5, kExactDt);
    // Called for its wait and not for its result, so that datagrams still under way are in before
    // Sent() looks.
    f.SettledCount();

    const auto sets = f.Sent(IsSet);
    // Half a second holds the datagrams at 0, 0.2 and 0.4 s.
    ASSERT_EQ(sets.size(), 3u);
    for (const auto& m : sets) {
        const ItemMassForce& data = m->vr_command().item_mass_force_request().data();
        // The panel holds a float and the message a double. The nearest float to 0.1 widens to
        // exactly this number, so an exact comparison is right; 0.1 as a double would fail.
        EXPECT_EQ(data.item_mass(), 0.10000000149011612);
        EXPECT_EQ(data.lforce_x(), 0.0);
        EXPECT_EQ(data.lforce_y(), -3.25);
        EXPECT_EQ(data.lforce_z(), 0.0);
        EXPECT_TRUE(data.case_name().empty());
        EXPECT_TRUE(data.description().empty());
    }
}

TEST(WeightSettingSend, NonFiniteRecordValuesFromTheRobotAreNeitherTakenNorSent) {
    WeightPanelFixture f(28);
    f.Connect();
    f.Edit(*f.weight, "1.5");
    f.getButton->Click();
    // Values are judged one by one, not as a record: NaN leaves the typed 1.5, 1e300 is finite but
    // too large for a float and leaves 0, minus infinity leaves 0, and 2.0 is taken.
    f.Reply(Answer(GET, ItemMassForceResponse::SUCCESS,
                   {Record("bad", std::numeric_limits<double>::quiet_NaN(), 1e300,
                           -std::numeric_limits<double>::infinity(), 2.0)}));
    ASSERT_TRUE(f.Answered());
    EXPECT_EQ(f.Inputs(), (std::vector<std::string>{"1.5", "0.00", "0.00", "2.00"}));

    f.SettledCount();
    // Drops the GET datagrams, so that the wait for one datagram below ends with the SET and not
    // with an older request.
    f.robot.Clear();
    f.sendButton->Click();
    ASSERT_TRUE(f.robot.WaitForCount(1));
    const ItemMassForce& data = f.Sent(IsSet).at(0)->vr_command().item_mass_force_request().data();
    EXPECT_EQ(data.item_mass(), 1.5);
    EXPECT_EQ(data.lforce_x(), 0.0);
    EXPECT_EQ(data.lforce_y(), 0.0);
    EXPECT_EQ(data.lforce_z(), 2.0);

    // Ends the SET resend first. Otherwise its datagrams would be counted in the check for silence
    // at the end.
    f.Reply(Answer(SET, ItemMassForceResponse::SUCCESS));
    ASSERT_TRUE(f.Answered());
    f.SettledCount();
    f.robot.Clear();
    // Called directly because the inputs refuse NaN and could not pass it on. One bad force must
    // stop the whole request; let through, it would send three datagrams in the half second.
    f.panel->SendWeightDataWithRetry(1, std::numeric_limits<float>::quiet_NaN(), 0, 0, "", "", 10,
                                     0.2);
    f.world.RunFor(0.5, kExactDt);
    EXPECT_EQ(f.SettledCount(), 0u);
}

TEST(WeightSettingLifetime, InactivePanelStartsNoResendAndSkipsAnswers) {
    WeightPanelFixture f(29);
    f.Connect();
    f.panel->gameObject().SetActive(false);
    f.panel->OnGetSettings();
    EXPECT_TRUE(f.overlay->IsVisible()) << "the click's overlay stays";
    EXPECT_FALSE(f.panel->IsRequestRunning());
    EXPECT_EQ(f.SettledCount(), 0u);

    LogCapture log;
    // Called directly, since an inactive panel does not work off its queue and an answer over the
    // link would not reach this code.
    f.panel->HandleItemMassForceResponseOnMainThread(
        Answer(GET, ItemMassForceResponse::SUCCESS, {Record("x", 1, 1, 1, 1)})
            .item_mass_force_response());
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        "[WeightSetting] Component or GameObject is destroyed/inactive, skipping "
                        "response handling"));
    EXPECT_TRUE(f.Labels().empty());

    // A robot flooding answers meanwhile gets a few of these lines a second.
    for (int i = 0; i < 30; ++i) {
        f.panel->HandleItemMassForceResponseOnMainThread(
            Answer(GET, ItemMassForceResponse::SUCCESS, {}).item_mass_force_response());
    }
    // The single call above and the 30 here make 31, of which five are logged. The other 26 are
    // the number reported by the first call after the one-second frame.
    EXPECT_EQ(log.Count("skipping response handling"), 5u);
    f.world.Frame(1.0);
    f.panel->HandleItemMassForceResponseOnMainThread(
        Answer(GET, ItemMassForceResponse::SUCCESS, {}).item_mass_force_response());
    EXPECT_TRUE(log.Has(LogLevel::Warning,
                        "[WeightSetting] skipped responses: … 26 similar lines suppressed"));
}

// An inactive panel is not drained: a robot answering meanwhile must neither grow its queue
// without end nor have its newest answer lost.
TEST(WeightSettingLifetime, AnswersWaitingForAnInactivePanelAreBoundedAndTheNewestKept) {
    WeightPanelFixture f(31);
    f.Connect();
    f.panel->gameObject().SetActive(false);
    BodyTrackingUDPClient* link = f.link();
    // Raised on the event itself with no frame in between, so the answers can only pile up.
    for (int i = 0; i < 1000; ++i) {
        const std::string name = i == 999 ? "newest" : "older";
        link->OnItemMassForceResponseReceived.Invoke(std::make_shared<const ItemMassForceResponse>(
            Answer(GET, ItemMassForceResponse::SUCCESS, {Record(name, 1, 0, 0, 0)})
                .item_mass_force_response()));
    }
    EXPECT_LE(f.panel->PendingActionCount(), 64u);

    LogCapture log;
    f.panel->gameObject().SetActive(true);
    f.world.Frame(kExactDt);
    // Only the last answer is named \"newest\", so this label shows that the older ones were
    // dropped and that the last one kept had the final word.
    EXPECT_EQ(f.Labels(), std::vector<std::string>{"newest"});
    EXPECT_EQ(f.panel->PendingActionCount(), 0u);
    // 1000 answers less the 64 kept gives 936. The log capture starts after the raises, so this
    // one line is written when the panel works off its queue, not once per dropped answer.
    EXPECT_EQ(log.Count(LogLevel::Warning, "[WeightSetting] 936 older responses dropped"), 1u);
}

TEST(WeightSettingLifetime, RaisesOnAnotherThreadSurviveThePanelsDestruction) {
    WeightPanelFixture f(30);
    f.Connect();
    BodyTrackingUDPClient* link = f.link();
    auto response = std::make_shared<const ItemMassForceResponse>(
        Answer(GET, ItemMassForceResponse::SUCCESS, {Record("r", 1, 0, 0, 0)})
            .item_mass_force_response());
    std::atomic<bool> stop{false};
    std::atomic<int> raises{0};
    std::thread raiser([&] {
        while (!stop.load()) {
            link->OnItemMassForceResponseReceived.Invoke(response);
            ++raises;
        }
    });
    // Waits until raises are flowing and the panel has applied one, so that the destruction below
    // falls in the middle of live traffic.
    ASSERT_TRUE(f.FramesUntil([&] { return raises.load() > 100 && !f.Labels().empty(); }));
    f.world->DestroyImmediate(f.panel->gameObject());
    EXPECT_EQ(link->OnItemMassForceResponseReceived.ListenerCount(), 0u);
    // A hundred further raises must get through after the destruction, and the frames that follow
    // give actions still queued for the panel a chance to run.
    const int after = raises.load();
    while (raises.load() < after + 100) std::this_thread::yield();
    f.world.RunFrames(3, kExactDt);
    stop.store(true);
    // The thread uses the locals above by reference, so it has to end before they go out of scope.
    raiser.join();
}

TEST(WeightSettingLabels, TruncatesToFortySixteenBitUnitsWithoutSplittingACharacter) {
    const std::string han = "\xE9\x87\x8D";        // one unit
    const std::string emoji = "\xF0\x9F\x93\xA6";  // two units
    struct Case {
        std::string text;
        std::string shown;
    };
    // The limit of 40 includes the dots, which leaves 37 units of text. After 36 letters the emoji
    // would take units 37 and 38, so it is dropped whole; after 35 it ends exactly at 37 and
    // stays. The 41 Han characters are 123 bytes but 41 units, so bytes are not what counts. The
    // stray 0xFF byte must not upset the cut.
    const Case cases[] = {
        {std::string(40, 'a'), std::string(40, 'a')},
        {std::string(41, 'a'), std::string(37, 'a') + "..."},
        {[&] {
             std::string s;
             for (int i = 0; i < 41; ++i) s += han;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 37; ++i) s += han;
             return s + "...";
         }()},
        {std::string(36, 'a') + emoji + "bbb", std::string(36, 'a') + "..."},
        {std::string(35, 'a') + emoji + "bbbb", std::string(35, 'a') + emoji + "..."},
        {std::string(38, 'a') + "\xFF" + "cc", std::string(37, 'a') + "..."},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WeightSetting::TruncateText(c.text, WeightSetting::MAX_DROPDOWN_TEXT_LENGTH),
                  c.shown);
    }
    // An empty case name gives a label numbered from one, so index 4 becomes 5.
    EXPECT_EQ(WeightSetting::CreateDisplayText(ItemMassForce(), 4), "Config 5");
}

}  // namespace
}  // namespace teleop::test
