/*
 * Runs coroutine routines on a Runner behaviour, steps the world frame by frame, and compares the
 * journal of steps with an exact expected list. Starting a routine runs it at once up to its first
 * wait; after that only the world's frames move it on. Each entry carries the global frame count,
 * so a step resumed one frame early or late fails the comparison. The tests cover waiting,
 * nesting, stopping, the life of the owning object, exceptions and repeated invocation.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/test_world.hpp"
#include "engine/core/time.hpp"
#include "engine/io/log.hpp"

namespace engine {
namespace {

using Journal = std::vector<std::string>;

// Notes each step of its routines as "<step>@<frame>"; Update and LateUpdate
// are journalled so resumption points show between them.
class Runner : public Behaviour {
  public:
    // Keeps only a pointer, so the journal must be alive whenever a step is noted.
    explicit Runner(Journal& journal) : journal_(&journal) {}

    void Update() override {
        if (logFrames) Note("Update");
    }
    void LateUpdate() override {
        if (logFrames) Note("LateUpdate");
    }
    void Note(const std::string& step) {
        // The count is 0 until the first frame has run, so steps made by a start before any frame
        // end in "@0".
        journal_->push_back(step + "@" + std::to_string(Time::frameCount()));
    }

    Routine Waits(double seconds) {
        Note("begin");
        co_await WaitForSeconds(seconds);
        Note("end");
    }
    Routine Frames() {
        Note("a");
        co_await NextFrame();
        Note("b");
        co_await EndOfFrame();
        Note("c");
        co_await EndOfFrame();
        Note("d");
    }
    // The predicate reads the caller's own variable through the reference on each check, so the
    // bool must outlive the wait.
    Routine Until(bool& flag) {
        co_await WaitUntil([&flag] { return flag; });
        Note("until");
    }
    Routine Child() {
        Note("child");
        co_await NextFrame();
        Note("child-end");
    }
    Routine Parent() {
        Note("parent");
        // The awaited child starts immediately, so "child" falls in the same frame as "parent".
        // When the child finishes, the parent goes on in that frame too, without another wait.
        co_await Child();
        Note("parent-end");
    }
    Routine Thrower() {
        co_await NextFrame();
        throw std::runtime_error("bad step");
    }
    Routine CatchesChild() {
        try {
            // Thrower throws only after it has been resumed by a later frame, yet the exception
            // surfaces at this co_await, inside the try block.
            co_await Thrower();
        } catch (const std::exception& e) {
            Note(std::string("caught ") + e.what());
        }
    }
    Routine StopsItself() {
        Note("first");
        // This wait lets StartRoutine return and the test store the handle. Before it, self would
        // still be the empty handle and stopping it would do nothing.
        co_await NextFrame();
        // Stopping does not unwind the running body. The code continues until the next co_await,
        // and there it is not resumed.
        StopRoutine(self);
        Note("goes on to its next wait");
        co_await NextFrame();
        Note("never");
    }
    Routine DestroysOwnObject() {
        co_await NextFrame();
        Note("destroying");
        // The runner is destroyed while its own routine is executing, so nothing after this may
        // touch the runner's members until the next wait ends the routine.
        DestroyImmediate(gameObject());
        co_await NextFrame();
        Note("never");
    }
    Routine Forever() {
        // Has no exit of its own: it ends only by being stopped or through the state of its
        // object.
        for (;;) {
            co_await NextFrame();
            Note("tick");
        }
    }

    bool logFrames = false;
    RoutineHandle self;

  private:
    Journal* journal_;
};

class RoutineTest : public ::testing::Test {
  protected:
    Runner& MakeRunner(const std::string& name = "runner") {
        return t->CreateObject(name).AddComponent<Runner>(journal);
    }
    // Hands over the entries and leaves the journal empty, so each expectation sees just the steps
    // since the previous Take.
    Journal Take() { return std::exchange(journal, {}); }

    // Declared before the world, so it is destroyed after it and outlives the runners that point
    // to it.
    Journal journal;
    TestWorld t;
};

TEST_F(RoutineTest, WaitForSecondsResumesOnTheFirstFrameThatReachesTheDueTime) {
    struct Case {
        double wait;
        double dt;
        int framesUntilResume;
    };
    // A wait of 0.25 at 0.1 per frame is due after 2.5 frames and so resumes on the third. A wait
    // of zero still costs one frame. The cases of 0.3 in steps of 0.1 and of 72 steps of 1/72
    // demand that rounding in the summed time does not add a frame.
    const Case cases[] = {
        {0.2, 0.1, 2}, {0.25, 0.1, 3}, {0.0, 0.1, 1}, {1.0, 1.0 / 72.0, 72}, {0.3, 0.1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wait " << c.wait << " dt " << c.dt);
        TestWorld local;
        Journal steps;
        auto& runner = local->CreateObject("r").AddComponent<Runner>(steps);
        local.Frame(c.dt);  // frame 1: started from Update-time code
        runner.StartRoutine(runner.Waits(c.wait));
        // The two spare frames let a late resume still reach the journal with its wrong number.
        // The start is in frame 1, so a wait of three frames must give "end@4".
        local.RunFrames(c.framesUntilResume + 2, c.dt);
        EXPECT_EQ(steps, (Journal{"begin@1", "end@" + std::to_string(1 + c.framesUntilResume)}));
    }
}

TEST_F(RoutineTest, ResumptionPointsFollowTheFrameOrder) {
    auto& runner = MakeRunner();
    runner.logFrames = true;
    t.Frame();
    // Discards the entries of frame 1, whose Update and LateUpdate ran before the routine was
    // started.
    Take();
    runner.StartRoutine(runner.Frames());  // runs synchronously to its first wait
    EXPECT_EQ(Take(), (Journal{"a@1"}));
    t.Frame();
    t.Frame();
    // NextFrame resumes between Update and LateUpdate, EndOfFrame after LateUpdate. The second
    // EndOfFrame is awaited during the end of frame 2 and must not complete in that same pass, so
    // "d" comes in frame 3.
    EXPECT_EQ(Take(), (Journal{"Update@2", "b@2", "LateUpdate@2", "c@2", "Update@3", "LateUpdate@3",
                               "d@3"}));
}

TEST_F(RoutineTest, WaitUntilChecksAfterUpdateAndSkipsWaitingWhenAlreadyTrue) {
    auto& runner = MakeRunner();
    bool flag = true;
    runner.StartRoutine(runner.Until(flag));
    EXPECT_EQ(Take(), (Journal{"until@0"}));
    flag = false;
    runner.StartRoutine(runner.Until(flag));
    t.RunFrames(3);
    EXPECT_TRUE(Take().empty());
    flag = true;
    t.Frame();
    // Three frames passed with the flag false, so the first check that finds it true is in frame
    // 4.
    EXPECT_EQ(Take(), (Journal{"until@4"}));
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndInsideTheParent) {
    auto& runner = MakeRunner();
    RoutineHandle handle = runner.StartRoutine(runner.Parent());
    EXPECT_EQ(Take(), (Journal{"parent@0", "child@0"}));
    EXPECT_TRUE(handle.IsRunning());
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"child-end@1", "parent-end@1"}));
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(RoutineTest, StopEndsTheRoutineAndStoppingAgainOrANoneHandleIsHarmless) {
    auto& runner = MakeRunner();
    RoutineHandle handle = runner.StartRoutine(runner.Forever());
    t.RunFrames(2);
    EXPECT_EQ(Take(), (Journal{"tick@1", "tick@2"}));
    RoutineHandle copy = handle;
    runner.StopRoutine(handle);
    // The copy was taken before the stop and still reports it: handles refer to one shared routine
    // state.
    EXPECT_FALSE(copy.IsRunning());
    runner.StopRoutine(handle);
    runner.StopRoutine(copy);
    RoutineHandle none;
    runner.StopRoutine(none);
    t.RunFrames(2);
    EXPECT_TRUE(Take().empty());
}

TEST_F(RoutineTest, StoppingANestedRoutineThroughItsOuterHandleEndsBoth) {
    auto& runner = MakeRunner();
    RoutineHandle handle = runner.StartRoutine(runner.Parent());
    runner.StopRoutine(handle);
    t.RunFrames(2);
    // Had the child gone on alone, "child-end@1" would be here as well.
    EXPECT_EQ(Take(), (Journal{"parent@0", "child@0"}));
}

TEST_F(RoutineTest, RoutineMayStopItself) {
    auto& runner = MakeRunner();
    runner.self = runner.StartRoutine(runner.StopsItself());
    t.RunFrames(2);
    EXPECT_EQ(Take(), (Journal{"first@0", "goes on to its next wait@1"}));
    EXPECT_FALSE(runner.self.IsRunning());
}

TEST_F(RoutineTest, RoutineMayDestroyItsOwnObject) {
    Ref<Runner> runner = &MakeRunner();
    runner->StartRoutine(runner->DestroysOwnObject());
    t.RunFrames(3);
    EXPECT_EQ(Take(), (Journal{"destroying@1"}));
    EXPECT_FALSE(runner);
}

TEST_F(RoutineTest, RoutineEndsWithoutEffectWhenItsObjectIsDeactivatedOrDestroyed) {
    auto& paused = MakeRunner("paused");
    RoutineHandle pausedHandle = paused.StartRoutine(paused.Forever());
    auto& destroyed = MakeRunner("destroyed");
    RoutineHandle destroyedHandle = destroyed.StartRoutine(destroyed.Forever());
    auto& disabled = MakeRunner("disabled");
    RoutineHandle disabledHandle = disabled.StartRoutine(disabled.Waits(0.0));
    disabled.setEnabled(false);  // a disabled behaviour's routines go on
    Take();

    paused.gameObject().SetActive(false);
    // Destroy lets the object live through the coming frame, so its routine ticks once more, while
    // SetActive(false) above has already ended the paused one. The journal therefore holds one
    // tick from the destroyed runner and one end from the disabled runner's zero wait.
    Destroy(destroyed.gameObject());
    t.Frame();
    EXPECT_EQ(Take(), (Journal{"tick@1", "end@1"}));  // the destroyed one's last tick
    EXPECT_FALSE(pausedHandle.IsRunning());
    EXPECT_FALSE(destroyedHandle.IsRunning());
    EXPECT_FALSE(disabledHandle.IsRunning());
    paused.gameObject().SetActive(true);  // not restarted
    t.RunFrames(2);
    EXPECT_TRUE(Take().empty());
}

TEST_F(RoutineTest, StartOnAnInactiveObjectIsRefusedWithAnErrorLine) {
    LogCapture capture;
    auto& runner = MakeRunner("sleeper");
    runner.gameObject().SetActive(false);
    RoutineHandle handle = runner.StartRoutine(runner.Forever());
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(capture.Count(LogLevel::Error, "sleeper"), 1u);
}

TEST_F(RoutineTest, ExceptionsAreLoggedOrRethrownIntoTheParent) {
    LogCapture capture;
    auto& runner = MakeRunner("worker");
    // The same failing routine runs twice, once on its own and once awaited by a parent that
    // catches. Only the first has nobody to receive the exception, hence exactly one error line.
    RoutineHandle failing = runner.StartRoutine(runner.Thrower());
    runner.StartRoutine(runner.CatchesChild());
    t.Frame();
    EXPECT_FALSE(failing.IsRunning());
    EXPECT_TRUE(capture.Has(LogLevel::Error, "Exception in routine of 'worker': bad step"));
    EXPECT_EQ(capture.Count(LogLevel::Error, "bad step"), 1u);
    EXPECT_EQ(Take(), (Journal{"caught bad step@1"}));
}

TEST_F(RoutineTest, RoutineMayStartAndStopOthers) {
    auto& runner = MakeRunner();
    RoutineHandle other;
    // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame. It is
    // a named local so that they still exist when later frames resume it.
    auto starter = [&]() -> Routine {
        other = runner.StartRoutine(runner.Forever());
        co_await NextFrame();
        co_await NextFrame();
        runner.StopRoutine(other);
        runner.Note("stopped");
    };
    runner.StartRoutine(starter());
    t.RunFrames(4);
    // The starter runs first in each frame, so the other ticks once.
    EXPECT_EQ(Take(), (Journal{"tick@1", "stopped@2"}));
}

TEST_F(RoutineTest, InvokeRepeatingRunsOnFrameTimeUntilCancelled) {
    auto& runner = MakeRunner();
    std::vector<long long> frames;
    runner.InvokeRepeating([&] { frames.push_back(Time::frameCount()); }, 0.3, 0.2);
    t.RunFrames(10, 0.1);
    // With 0.1 per frame the first delay of 0.3 is reached in frame 3, and every further 0.2 takes
    // two frames.
    EXPECT_EQ(frames, (std::vector<long long>{3, 5, 7, 9}));
    runner.CancelInvoke();
    t.RunFrames(4, 0.1);
    EXPECT_EQ(frames.size(), 4u);
}

}  // namespace
}  // namespace engine
