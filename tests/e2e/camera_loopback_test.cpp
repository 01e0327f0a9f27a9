// The app and the robot simulator as two programs on one machine that has nothing but
// loopback: the robot's camera reaches the video quad with no setting made for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/net/private_network.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A program with its stdin and stdout on pipes; killed and reaped when it goes.
class Program {
  public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
        for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);  // first wins
        env.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Program() {
        CloseInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool running() const { return pid_ > 0; }
    // A program that has ended makes the write fail (EPIPE), never the test.
    void Write(const std::string& text) {
        ::signal(SIGPIPE, SIG_IGN);
        if (toChild_ >= 0 && ::write(toChild_, text.data(), text.size()) < 0) CloseInput();
    }
    void CloseInput() {
        if (toChild_ >= 0) ::close(toChild_);
        toChild_ = -1;
    }
    // Reads what the program printed, for at most `limit`; everything printed so far.
    const std::string& Read(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd p{fromChild_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char chunk[4096];
            const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
            if (got <= 0) break;
            output_.append(chunk, static_cast<std::size_t>(got));
        }
        return output_;
    }
    // Its exit code after SIGTERM (or on its own) within `limit`; -1 when killed for good.
    int Stop(std::chrono::milliseconds limit, bool terminate) {
        if (pid_ <= 0) return -1;
        if (terminate) ::kill(pid_, SIGTERM);
        const auto end = Clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            Read(20ms);  // keeps its output pipe drained
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string output_;
};

// The frames the console's video line last reported, with the size; -1 while none.
long LastFramesShown(const std::string& console, std::string& size) {
    static const std::regex line(R"(video +(\d+x\d+), (\d+) frames shown)");
    long frames = -1;
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line);
         it != std::sregex_iterator(); ++it) {
        size = (*it)[1];
        frames = std::stol((*it)[2]);
    }
    return frames;
}

std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// In the WebRTCCamerView suite: GStreamer's own threads are outside what TSan can follow.
TEST(WebRTCCamerView, RobotSimCameraOnThisMachineShowsOnTheQuadWithOnlyLoopback) {
    // Files of this run's own: other tests save settings at the same time.
    const auto folder =
        std::filesystem::temp_directory_path() / ("camera_loopback_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto logPath = folder / "app.log";
    const std::vector<std::string> env = {"TELEOP_SETTINGS_PATH=" +
                                          (folder / "settings.json").string()};
    std::string console;
    std::string robotOutput;
    std::string size;
    long frames = -1;
    int appExit = -2;
    const std::string failure = engine::testing::PrivateNetwork{}.Run([&] {
        // The namespace's only interface is loopback, up.
        Program robot({ROBOT_SIM_PATH, "--camera", "--seconds", "60"}, env);
        Program app({TELEOP_OPERATOR_PATH, "--seconds", "60", "--log-file", logPath.string()}, env);
        ASSERT_TRUE(robot.running());
        ASSERT_TRUE(app.running());
        const auto end = Clock::now() + 40s;  // only to end a broken run
        while (Clock::now() < end) {
            app.Write("show\n");
            frames = LastFramesShown(app.Read(500ms), size);
            if (frames >= 30) break;
        }
        app.Write("quit\n");
        appExit = app.Stop(10s, false);
        console = app.Read(0ms);
        robot.Stop(10s, true);
        robotOutput = robot.Read(0ms);
    });
    if (!failure.empty()) GTEST_SKIP() << "no private network namespace: " << failure;
    const std::string log = FileText(logPath);
    std::filesystem::remove_all(folder);
    EXPECT_GE(frames, 30) << "the console's video line never counted frames; console tail:\n"
                          << console.substr(console.size() > 1500 ? console.size() - 1500 : 0)
                          << "\nrobot-sim:\n"
                          << robotOutput.substr(0, 1000);
    EXPECT_EQ(size, "640x480");
    EXPECT_EQ(appExit, 0) << console.substr(console.size() > 1500 ? console.size() - 1500 : 0);
    EXPECT_NE(log.find("[WebRTC] Connected to signaling server: ws://127.0.0.1:"),
              std::string::npos)
        << log.substr(0, 3000);
    // The state is read when its change is told: a quick pair may show as Completed only.
    EXPECT_TRUE(log.find("[WebRTC] Connection state: Connected") != std::string::npos ||
                log.find("[WebRTC] Connection state: Completed") != std::string::npos)
        << log.substr(0, 3000);
}

}  // namespace
