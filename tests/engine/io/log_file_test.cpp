// The log's queue, file and flushing: what a flood of lines or a bad file path does.
#include "engine/io/log_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/log.hpp"
#include "private_tmpfs.hpp"
#include "stderr_capture.hpp"

namespace engine {
namespace {

namespace fs = std::filesystem;
using teleop::testing::StderrCapture;
using namespace std::chrono_literals;

// Only to end a broken test, never a measurement.
constexpr auto kNoHang = 10s;

// Records what reaches the writer thread; can hold that thread until released.
class RecordingSink : public LogSink {
  public:
    explicit RecordingSink(bool holdFirstLine = false) : holding_(holdFirstLine) {}

    void Write(LogLevel, std::string_view text) override {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !holding_; });
        lines_.emplace_back(text);
        changed_.notify_all();
    }
    void Flush() override { flushes_.fetch_add(1); }

    void Release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }
    // Waits until a line containing `fragment` has arrived.
    bool WaitFor(std::string_view fragment) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kNoHang, [&] { return CountLocked(fragment) > 0; });
    }
    std::size_t Count(std::string_view fragment) {
        std::lock_guard lock(mutex_);
        return CountLocked(fragment);
    }
    int flushes() const { return flushes_.load(); }

  private:
    std::size_t CountLocked(std::string_view fragment) const {
        std::size_t n = 0;
        for (const auto& line : lines_)
            if (line.find(fragment) != std::string::npos) ++n;
        return n;
    }

    std::mutex mutex_;
    std::condition_variable released_;
    std::condition_variable changed_;
    bool holding_;
    std::vector<std::string> lines_;
    std::atomic<int> flushes_{0};
};

using teleop::testing::MountPrivateTmpfs;

struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
};

// Fills the file system of `folder` until it takes no more; the filler frees it again.
fs::path FillUp(const fs::path& folder) {
    const fs::path filler = folder / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    return filler;
}

std::size_t Occurrences(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++n;
    return n;
}

void WriteGz(const fs::path& file, const std::string& text) {
    gzFile gz = ::gzopen(file.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ::gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    ::gzclose(gz);
}

// Runs `body` on a thread of its own. A log that deadlocks cannot be ended, so the test
// program stops with a failure rather than hang.
void WithoutDeadlock(const std::string& what, std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([done, body = std::move(body)] {
        body();
        done->set_value();
    }).detach();
    if (finished.wait_for(kNoHang) != std::future_status::ready) {
        ADD_FAILURE() << what << ": the log deadlocked";
        std::fflush(stdout);
        std::_Exit(1);
    }
}

class LogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "log-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // Back to a quiet log that holds no file of this test.
        EXPECT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string ReadGz(const fs::path& file) {
        gzFile gz = ::gzopen(file.c_str(), "rb");
        if (gz == nullptr) {
            ADD_FAILURE() << "cannot read " << file;
            return {};
        }
        std::string text;
        char chunk[4096];
        for (int n; (n = ::gzread(gz, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
        ::gzclose(gz);
        return text;
    }
    // The lines' texts without the time, thread and level in front.
    static std::string Payloads(const std::string& file) {
        std::string out;
        std::istringstream lines(file);
        for (std::string line; std::getline(lines, line);) {
            const auto level = line.find("] info ");
            out += (level == std::string::npos ? line : line.substr(level + 7)) + "\n";
        }
        return out;
    }

    fs::path folder_;
};

TEST_F(LogFile, FullQueueDropsTheOldestLinesWithoutBlockingAndCountsThem) {
    auto sink = std::make_shared<RecordingSink>(true);
    ASSERT_EQ(Log::Configure({.filePath = "",
                              .mirrorToStderr = false,
                              .async = true,
                              .queueLines = 64,
                              .sink = sink}),
              "");
    LogCapture capture;
    // The writer thread is held on the first line while 1000 more are written.
    constexpr int kLines = 1000;
    auto writer = std::async(std::launch::async, [] {
        for (int i = 0; i < kLines; ++i) Log::Info("[Flood] line {}", i);
    });
    const bool finished = writer.wait_for(kNoHang) == std::future_status::ready;
    sink->Release();
    writer.wait();
    ASSERT_TRUE(finished) << "a writer waited for the full queue";

    // The newest lines are kept; once there is room the number dropped follows.
    ASSERT_TRUE(sink->WaitFor("lines were dropped"));
    EXPECT_EQ(sink->Count("[Flood] line 999"), 1u);
    const std::size_t written = sink->Count("[Flood] line ");
    EXPECT_LE(written, 66u);
    const auto warnings = capture.Texts(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    std::size_t dropped = 0;
    ASSERT_EQ(std::sscanf(warnings[0].c_str(), "[Log] %zu lines were dropped", &dropped), 1)
        << warnings[0];
    // Every line is either written or counted (a periodic flush request may be among
    // the dropped).
    EXPECT_GE(written + dropped, static_cast<std::size_t>(kLines));
    EXPECT_LE(written + dropped, static_cast<std::size_t>(kLines) + 2);
}

TEST_F(LogFile, ErrorsFlushAtOnceButOnlyAFewTimesASecond) {
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(
        Log::Configure({.filePath = "", .mirrorToStderr = false, .async = true, .sink = sink}), "");
    Log::Error("[Test] first error");
    // The flush asked for by the first error comes before the next line.
    ASSERT_TRUE(sink->WaitFor("first error"));
    Log::Info("[Test] next");
    ASSERT_TRUE(sink->WaitFor("[Test] next"));
    EXPECT_GE(sink->flushes(), 1);

    for (int i = 0; i < 1000; ++i) Log::Error("[Test] error {}", i);
    ASSERT_TRUE(sink->WaitFor("[Test] error 999"));
    // A quarter of a second between flushes, plus the periodic one.
    EXPECT_LE(sink->flushes(), 10);
}

TEST_F(LogFile, EachRunWritesItsOwnFilesAndCompressesTheFullOnes) {
    const fs::path pattern = folder_ / "sub" / "run.log";
    constexpr std::size_t kCap = 2000;
    const LogConfig config{.filePath = pattern.string(),
                           .mirrorToStderr = false,
                           .async = true,
                           .runFileNames = true,
                           .maxFileBytes = kCap};
    std::vector<std::string> first;
    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(Log::Configure(config), "");
        first.push_back(Log::FilePath());
        const int lines = run == 1 ? 300 : 5;
        for (int i = 0; i < lines; ++i) Log::Info("[Run {}] line {:04}", run, i);
        // Run 1 ends before run 2 starts, as two runs of the app one after the other: a
        // file run 1 still held would not be run 2's to compress.
        ASSERT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
    }

    ASSERT_NE(first[0], first[1]);
    const std::string run1 = fs::path(first[0]).stem().string();  // run-<start>-<pid>
    EXPECT_TRUE(run1.starts_with("run-")) << run1;
    // The full files are compressed on a thread of their own, and run 1's last one by
    // run 2 at its start: until no raw file of run 1 is left.
    const auto rawFiles = [&] {
        int raw = 0;
        for (const auto& entry : fs::directory_iterator(folder_ / "sub")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(run1 + ".") && !name.ends_with(".gz")) ++raw;
        }
        return raw;
    };
    for (const auto end = std::chrono::steady_clock::now() + kNoHang;
         rawFiles() > 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    // Every line once and in order, in files within their cap.
    std::string all = ReadGz(first[0] + ".gz");
    int files = 1;
    for (;; ++files) {
        const fs::path next = folder_ / "sub" / fmt::format("{}.{}.log.gz", run1, files + 1);
        if (!fs::exists(next)) break;
        const std::string text = ReadGz(next);
        EXPECT_LE(text.size(), kCap);
        all += text;
    }
    EXPECT_GE(files, 5);
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += fmt::format("[Run 1] line {:04}\n", i);
    EXPECT_EQ(Payloads(all), expected);
    // Run 2 has its own file, untouched by run 1.
    EXPECT_EQ(Payloads(Read(first[1])),
              "[Run 2] line 0000\n[Run 2] line 0001\n[Run 2] line 0002\n[Run 2] line 0003\n"
              "[Run 2] line 0004\n");
}

TEST_F(LogFile, BudgetRemovesTheOldestFilesOfFinishedRunsFirstAndNeverAHeldOne) {
    // Another instance runs: it holds its current file; its first and an earlier file
    // lie beside it. A finished run, an older scheme's file and a compression that never
    // finished lie there too, and files of other names.
    const std::string other = "run-20270101-180000-4999999";  // above any pid of this machine
    const std::string finished = "run-20260101-000000-1";
    struct Seed {
        std::string name;
        int age;  // minutes
    };
    const Seed seeds[] = {{other + ".log.gz", 50},
                          {finished + ".log.gz", 40},
                          {finished + ".2.log", 30},
                          {"run.1.log", 20},
                          {other + ".2.log.gz", 10},
                          {other + ".3.log", 0},
                          {finished + ".3.log.gz.tmp", 30},
                          {"run-notes.log", 60},
                          {"other.log", 60}};
    constexpr std::size_t kSize = 1000;
    const auto now = fs::file_time_type::clock::now();
    for (const Seed& seed : seeds) {
        std::ofstream(folder_ / seed.name) << std::string(kSize - 1, 'x') << '\n';
        fs::last_write_time(folder_ / seed.name, now - std::chrono::minutes(seed.age));
    }
    const int held = ::open((folder_ / (other + ".3.log")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    struct Case {
        std::size_t budget;
        std::vector<std::string> kept;  // of the names above
    };
    const std::vector<Case> cases = {
        // The partial file goes whatever the budget; the rest fits.
        {100000,
         {other + ".log.gz", finished + ".log.gz", finished + ".2.log", "run.1.log",
          other + ".2.log.gz", other + ".3.log", "run-notes.log", "other.log"}},
        // Finished runs' files go, oldest first, while the running one's stay.
        {4500,
         {other + ".log.gz", "run.1.log", other + ".2.log.gz", other + ".3.log", "run-notes.log",
          "other.log"}},
        // Then the running instance's earlier files; never its first nor its held one.
        {1, {other + ".log.gz", other + ".3.log", "run-notes.log", "other.log"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Log::Configure({.filePath = (folder_ / "run.log").string(),
                                  .mirrorToStderr = false,
                                  .async = true,
                                  .runFileNames = true,
                                  .maxTotalBytes = c.budget,
                                  .compress = false}),
                  "");
        const std::string mine = fs::path(Log::FilePath()).filename().string();
        // Ends the run (its clean-up done); its empty first file stays beside the others.
        ASSERT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (name.find(fmt::format("-{}", ::getpid())) != std::string::npos)
                continue;  // this test's own runs
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        auto kept = c.kept;
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(names, kept) << "budget " << c.budget << ", this run " << mine;
    }
    ::close(held);
}

TEST_F(LogFile, AGivenFileIsNeverSharedAndAnEarlierRunsFileMovesAside) {
    const fs::path path = folder_ / "given.log";
    std::ofstream(path) << "the earlier run\n";
    const LogConfig config{
        .filePath = path.string(), .mirrorToStderr = false, .async = false, .compress = false};
    ASSERT_EQ(Log::Configure(config), "");
    EXPECT_EQ(Log::FilePath(), path.string());
    Log::Info("[Test] this run");
    Log::Flush();
    EXPECT_EQ(Payloads(Read(path)), "[Test] this run\n");
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.path() != path) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].filename().string().starts_with("given-")) << aside[0];
    EXPECT_EQ(Read(aside[0]), "the earlier run\n");

    // While this run writes it, the file is held: another instance is refused and
    // nothing of the file changes.
    const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    EXPECT_EQ(Log::Configure(config), path.string() + ": another running instance writes it");
    EXPECT_EQ(Payloads(Read(path)), "[Test] this run\n");
    EXPECT_EQ(Log::FilePath(), path.string());
}

TEST_F(LogFile, AFileThatCannotBeCompressedIsKeptAndTheLogSaysSo) {
    LogCapture capture;
    ASSERT_EQ(Log::Configure({.filePath = (folder_ / "run.log").string(),
                              .mirrorToStderr = false,
                              .async = true,
                              .runFileNames = true,
                              .maxFileBytes = 500}),
              "");
    const std::string first = Log::FilePath();
    // The compressed copy cannot be made where it goes.
    fs::create_directory(first + ".gz.tmp");
    for (int i = 0; i < 20; ++i) Log::Info("[Test] line {:02}", i);
    ASSERT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
    EXPECT_TRUE(Payloads(Read(first)).starts_with("[Test] line 00\n"));
    EXPECT_FALSE(fs::exists(first + ".gz"));
    EXPECT_GE(capture.Count(LogLevel::Warning, first + " could not be compressed ("), 1u);
}

TEST_F(LogFile, AWriterThatDoesNotAnswerIsLeftBehindAndTheLostLinesAreCounted) {
    auto sink = std::make_shared<RecordingSink>(true);
    ASSERT_EQ(Log::Configure({.filePath = "",
                              .mirrorToStderr = false,
                              .async = true,
                              .sink = sink,
                              .quitWait = 50ms}),
              "");
    for (int i = 0; i < 10; ++i) Log::Info("[Stuck] line {}", i);
    std::string note;
    {
        StderrCapture terminal;
        // Ending it must not wait for the writer, which holds the first line.
        auto end = std::async(std::launch::async, [] {
            return Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
        });
        const bool ended = end.wait_for(kNoHang) == std::future_status::ready;
        if (!ended) sink->Release();
        ASSERT_TRUE(ended) << "the end of the log waited for a writer that does not answer";
        EXPECT_EQ(end.get(), "");
        note = terminal.Text();
    }
    EXPECT_NE(note.find("10 log lines were not written"), std::string::npos) << note;
    // Nothing the writer touches was freed: once the disk answers it writes on.
    sink->Release();
    EXPECT_TRUE(sink->WaitFor("[Stuck] line 9"));
}

// An alert is for the operator now: a stderr mirror queued behind a file that does not
// answer would hold it back.
TEST_F(LogFile, AnAlertReachesTheTerminalWhileTheWriterIsStuck) {
    auto sink = std::make_shared<RecordingSink>(true);
    ASSERT_EQ(Log::Configure({.filePath = "",
                              .mirrorToStderr = true,
                              .async = true,
                              .sink = sink,
                              .quitWait = 50ms}),
              "");
    Log::Info("[Stuck] first line");
    std::string shown;
    {
        StderrCapture terminal;
        Log::Alert("[Settings] Failed to save {}", "settings.json");
        shown = terminal.Text();
    }
    sink->Release();
    EXPECT_NE(shown.find("teleop-operator: [Settings] Failed to save settings.json"),
              std::string::npos)
        << shown;
    EXPECT_TRUE(sink->WaitFor("[Settings] Failed to save settings.json"));
}

TEST_F(LogFile, UnusableFileIsAnErrorAndTheLogGoesOn) {
    const fs::path fifo = folder_ / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path notAFolder = folder_ / "plain";
    std::ofstream(notAFolder) << "x";
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {folder_.string(), "Is a directory"},
        {"/proc/teleop-log-test.log", ""},
        {(notAFolder / "x.log").string(), "Not a directory"},
        {fifo.string(), "not a regular file"},  // opening it would wait for a reader
    };
    auto sink = std::make_shared<RecordingSink>();
    ASSERT_EQ(
        Log::Configure({.filePath = "", .mirrorToStderr = false, .async = true, .sink = sink}), "");
    for (const Case& c : cases) {
        const std::string problem =
            Log::Configure({.filePath = c.path, .mirrorToStderr = false, .async = true});
        EXPECT_TRUE(problem.starts_with(c.path + ": ")) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
    // The earlier log is still in place.
    Log::Info("[Test] still here");
    EXPECT_TRUE(sink->WaitFor("[Test] still here"));
}

// A disk that fills up mid-run: the terminal is told at once, and once, the file holds
// only whole lines and says how many were lost when it takes lines again, and the end of
// the log gives the same count.
TEST_F(LogFile, AFullDiskIsToldAtOnceAndTheFileSaysWhatWasLostOnceItTakesLinesAgain) {
    const fs::path disk = folder_ / "disk";
    if (const std::string problem = MountPrivateTmpfs(disk, "size=256k"); !problem.empty())
        GTEST_SKIP() << "needs root allowed to mount a tmpfs in its own namespace: " << problem;
    Unmount unmount{disk};
    const fs::path path = disk / "run.log";
    ASSERT_EQ(
        Log::Configure(
            {.filePath = path.string(), .mirrorToStderr = false, .async = true, .compress = false}),
        "");
    for (int i = 0; i < 10; ++i) Log::Info("[Test] before {:03}", i);
    ASSERT_TRUE(Log::Drain(kNoHang));
    const fs::path filler = FillUp(disk);

    constexpr int kDuring = 400;
    std::string told;
    {
        StderrCapture terminal;
        for (int batch = 0; batch < 2; ++batch) {
            for (int i = 0; i < kDuring / 2; ++i)
                Log::Info("[Test] during {:03}", batch * kDuring / 2 + i);
            ASSERT_TRUE(Log::Drain(kNoHang));
        }
        told = terminal.Text();
    }
    EXPECT_EQ(told, "teleop-operator: [Log] cannot write " + path.string() +
                        ": No space left on device; log lines are lost until it can be written "
                        "again\n");

    fs::remove(filler);
    for (int i = 0; i < 10; ++i) Log::Info("[Test] after {:03}", i);
    std::string atQuit;
    {
        StderrCapture terminal;
        ASSERT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
        atQuit = terminal.Text();
    }
    std::size_t lostAtQuit = 0;
    ASSERT_EQ(std::sscanf(atQuit.c_str(),
                          "teleop-operator: [Log] %zu log lines were lost: ", &lostAtQuit),
              1)
        << atQuit;
    EXPECT_EQ(atQuit, fmt::format("teleop-operator: [Log] {} log lines were lost: {}: No space "
                                  "left on device\n",
                                  lostAtQuit, path.string()));

    // Whole lines only: those before, some of those during in order, the note, and the rest.
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] (info|warning) (.*))");
    const std::regex during(R"(\[Test\] during (\d{3}))");
    std::istringstream lines(Read(path));
    std::vector<std::string> payloads;
    int written = 0, last = -1;
    std::size_t noteAt = 0;
    for (std::string text; std::getline(lines, text);) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, line)) << "a cut line: " << text;
        const std::string payload = parts[2];
        std::smatch number;
        if (std::regex_match(payload, number, during)) {
            EXPECT_GT(std::stoi(number[1]), last) << payload;
            last = std::stoi(number[1]);
            ++written;
            continue;
        }
        if (payload.starts_with("[Log] ")) noteAt = payloads.size();
        payloads.push_back(payload);
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(written + lostAtQuit, static_cast<std::size_t>(kDuring));
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back(fmt::format("[Test] before {:03}", i));
    expected.push_back(
        fmt::format("[Log] {} can be written again; {} lines were lost (No space left on device)",
                    path.string(), lostAtQuit));
    for (int i = 0; i < 10; ++i) expected.push_back(fmt::format("[Test] after {:03}", i));
    EXPECT_EQ(payloads, expected);
    EXPECT_EQ(noteAt, 10u);
}

// The log's own lines name its path, which comes from the environment or the command line:
// a folder in a legacy encoding or with a control character is shown escaped, on the
// terminal and in the file.
TEST_F(LogFile, ItsOwnLinesShowAPathThatIsNotUtf8Escaped) {
    const std::string odd = "j\xfcrgen\x1b[31m";
    const std::string shown = (folder_ / "j\\xfcrgen\\x1b[31m").string();
    const fs::path disk = folder_ / odd;
    if (const std::string problem = MountPrivateTmpfs(disk, "size=64k"); !problem.empty())
        GTEST_SKIP() << "needs root allowed to mount a tmpfs in its own namespace: " << problem;
    Unmount unmount{disk};
    ASSERT_EQ(Log::Configure({.filePath = (disk / "run.log").string(),
                              .mirrorToStderr = false,
                              .async = false,
                              .runFileNames = true,
                              .maxFileBytes = 500,
                              .compress = false}),
              "");
    const std::string first = fs::path(Log::FilePath()).filename().string();
    const fs::path next = disk / (fs::path(first).stem().string() + ".2.log");
    fs::create_directory(next);  // the next file cannot be started
    for (int i = 0; i < 10; ++i) Log::Info("[Test] line {:02}", i);
    Log::Flush();
    std::string told;
    {
        StderrCapture terminal;
        const fs::path filler = FillUp(disk);
        for (int i = 0; i < 200; ++i) Log::Info("[Test] lost {:03}", i);
        Log::Flush();
        fs::remove(filler);
        Log::Info("[Test] after");
        Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
        told = terminal.Text();
    }
    const std::string text = Read(disk / first);
    for (const std::string& lines : {told, text}) {
        EXPECT_EQ(lines.find('\xfc'), std::string::npos) << lines;
        EXPECT_EQ(lines.find('\x1b'), std::string::npos) << lines;
    }
    EXPECT_NE(told.find("cannot write " + shown + "/" + first + ": No space left on device"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("log lines were lost: " + shown + "/" + first + ": "), std::string::npos)
        << told;
    EXPECT_NE(
        text.find("[Log] cannot start the log file " + shown + "/" + next.filename().string() +
                  ": File exists; " + shown + "/" + first + " goes on\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[Log] " + shown + "/" + first + " can be written again; "),
              std::string::npos)
        << text;
}

// The file's failures are reported by the sink itself: a synchronous log, which writes on
// the caller's thread with the sinks locked, goes on.
TEST_F(LogFile, ASynchronousLogWhoseFileFailsGoesOn) {
    struct Case {
        const char* name;
        bool fullDisk;  // else the next file cannot be started
    };
    for (const Case c : {Case{"next file", false}, Case{"full disk", true}}) {
        SCOPED_TRACE(c.name);
        fs::path folder = folder_ / "next";
        std::optional<Unmount> unmount;
        if (c.fullDisk) {
            folder = folder_ / "disk";
            if (const std::string problem = MountPrivateTmpfs(folder, "size=64k");
                !problem.empty()) {
                GTEST_SKIP() << "needs root allowed to mount a tmpfs in its own namespace: "
                             << problem;
            }
            unmount.emplace(folder);
        }
        ASSERT_EQ(Log::Configure({.filePath = (folder / "run.log").string(),
                                  .mirrorToStderr = false,
                                  .async = false,
                                  .runFileNames = true,
                                  .maxFileBytes = 500,
                                  .compress = false}),
                  "");
        const std::string first = Log::FilePath();
        const std::string next = (folder / (fs::path(first).stem().string() + ".2.log")).string();
        if (c.fullDisk) {
            FillUp(folder);
        } else {
            fs::create_directory(next);
        }
        std::string told;
        {
            StderrCapture terminal;
            WithoutDeadlock(c.name, [] {
                for (int i = 0; i < 20; ++i) Log::Info("[Test] line {:02}", i);
                Log::Flush();
                Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false});
            });
            told = terminal.Text();
        }
        if (c.fullDisk) {
            EXPECT_EQ(Occurrences(told, "cannot write " + first + ": No space left on device"), 1u)
                << told;
        } else {
            EXPECT_EQ(told, "");
            const std::string text = Read(first);
            EXPECT_NE(text.find("] error [Log] cannot start the log file " + next +
                                ": File exists; " + first + " goes on\n"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("[Test] line 19\n"), std::string::npos) << text;
        }
    }
}

// Runs of a given file within one second move it aside under the same time: each earlier
// run's log keeps a name of its own, raw or compressed.
TEST_F(LogFile, RunsOfAGivenFileWithinOneSecondKeepEveryEarlierLog) {
    const fs::path path = folder_ / "given.log";
    const auto sameSecond = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto leftoversCompressed = [&] {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const std::string name = entry.path().filename().string();
            if (entry.path() != path && !name.ends_with(".gz")) return false;
        }
        return true;
    };
    for (int run = 1; run <= 4; ++run) {
        if (fs::exists(path)) fs::last_write_time(path, sameSecond);
        ASSERT_EQ(Log::Configure({.filePath = path.string(), .mirrorToStderr = false}), "");
        Log::Info("[Test] run {}", run);
        ASSERT_EQ(Log::Configure({.filePath = "", .mirrorToStderr = false, .async = false}), "");
        // The earlier run's file was compressed at this run's start: the next one meets its
        // compressed copy alone.
        for (const auto end = std::chrono::steady_clock::now() + kNoHang;
             !leftoversCompressed() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(leftoversCompressed());
    }
    std::string all;
    for (const auto& entry : fs::directory_iterator(folder_))
        all += entry.path().extension() == ".gz" ? ReadGz(entry.path()) : Read(entry.path());
    for (int run = 1; run <= 4; ++run)
        EXPECT_EQ(Occurrences(all, fmt::format("[Test] run {}\n", run)), 1u) << all;
}

// What a finished run left uncompressed is compressed at the next start: never over a file
// already there, past a compression that was killed, and with the time of its lines.
TEST_F(LogFile, CompressingALeftoverReplacesNothingAndKeepsItsTime) {
    const std::string raw = "run-20260101-000000-7.log";
    const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> seed;
        std::string gz;  // what <raw>.gz holds after
        bool rawKept;
        bool warned;
    };
    int heldFd = -1;
    const Case cases[] = {
        {"a compressed copy of that name is there",
         [&](const fs::path& folder) { WriteGz(folder / (raw + ".gz"), "an earlier run\n"); },
         "an earlier run\n", true, true},
        {"a compression of it was killed",
         [&](const fs::path& folder) { std::ofstream(folder / (raw + ".gz.tmp")) << "cut"; },
         "the leftover\n", false, false},
        {"another instance compresses it",
         [&](const fs::path& folder) {
             std::ofstream(folder / (raw + ".gz.tmp")) << "in progress";
             heldFd = ::open((folder / (raw + ".gz.tmp")).c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
         },
         "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = folder_ / c.name;
        fs::create_directory(folder);
        std::ofstream(folder / raw) << "the leftover\n";
        fs::last_write_time(folder / raw, dayAgo);
        c.seed(folder);
        LogCapture capture;
        logfile::CleanUp(folder.string(), "run", ".log", 0, true);
        EXPECT_EQ(fs::exists(folder / raw), c.rawKept);
        if (c.rawKept) {
            EXPECT_EQ(Read(folder / raw), "the leftover\n");
        } else {
            EXPECT_EQ(fs::last_write_time(folder / (raw + ".gz")), dayAgo);
        }
        if (c.gz.empty()) {
            EXPECT_FALSE(fs::exists(folder / (raw + ".gz")));
            EXPECT_EQ(Read(folder / (raw + ".gz.tmp")), "in progress");
        } else {
            EXPECT_EQ(ReadGz(folder / (raw + ".gz")), c.gz);
            EXPECT_FALSE(fs::exists(folder / (raw + ".gz.tmp")));
        }
        EXPECT_EQ(capture.Count(LogLevel::Warning, "could not be compressed"), c.warned ? 1u : 0u);
    }
    if (heldFd >= 0) ::close(heldFd);

    // So the budget ranks it by its run: a day-old leftover goes before an hour-old file.
    const fs::path folder = folder_ / "budget";
    fs::create_directory(folder);
    std::ofstream(folder / raw) << std::string(1000, 'x') << '\n';
    fs::last_write_time(folder / raw, dayAgo);
    const std::string newer = "run-20260102-000000-8.log.gz";
    std::ofstream(folder / newer) << std::string(1000, 'y');
    fs::last_write_time(folder / newer, fs::file_time_type::clock::now() - std::chrono::hours(1));
    logfile::CleanUp(folder.string(), "run", ".log", 1010, true);
    EXPECT_TRUE(fs::exists(folder / newer));
    EXPECT_FALSE(fs::exists(folder / (raw + ".gz")));
}

}  // namespace
}  // namespace engine
