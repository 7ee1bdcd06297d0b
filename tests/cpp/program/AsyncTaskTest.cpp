/*
 * Exercises an AsyncTask that runs a member function on another thread and keeps its outcome until
 * asked for. SlowMachine::run blocks on a shared future, so a test decides when the run proceeds,
 * and Noise counts its live objects to expose who still holds a copy. A test starts the task,
 * fulfils the promise, then calls wait or result. Collecting the result empties the task, which
 * future_error_no_state detects.
 */
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Core/QuantumCircuit/QGateNodeFactory.h"
#include "Core/Utilities/Tools/AsyncTask.h"
#include "tests/cpp/program/ProgramTestSupport.h"

namespace Vessan::program_test {

namespace {

struct Noise
{
    // Declaring the copy constructor suppresses the implicit move, so a move also copies and is
    // counted.
    Noise(std::vector<double> r = {}) : rates(std::move(r)) { ++alive; }
    Noise(const Noise& other) : rates(other.rates) { ++alive; }
    ~Noise() { --alive; }
    std::vector<double> rates;
    static inline int alive = 0;
};

// A machine whose run waits for the test's go, then reads what it was given.
class SlowMachine
{
public:
    void run(QProg& prog, const Noise& noise)
    {
        released.wait();
        // Empty rates are the tests' switch for a failing run; the throw comes before the push, so
        // such a run records nothing.
        if (noise.rates.empty())
            throw std::runtime_error("run failed");
        std::lock_guard<std::mutex> guard(mutex);
        seen.push_back({prog.get_qgate_num(), noise.rates.front()});
    }

    std::promise<void> go;
    // Must stay declared after go, since members are initialised in declaration order. A shared
    // future stays ready once set, so later runs pass straight through.
    std::shared_future<void> released = go.get_future().share();
    std::mutex mutex;
    std::vector<std::pair<std::size_t, double>> seen;
};

struct Progress
{
    std::size_t processed(std::size_t id) { return id * scale; }
    std::size_t scale = 10;
};

using Task = AsyncTask<decltype(&SlowMachine::run), decltype(&Progress::processed)>;

bool future_error_no_state(Task& task)
{
    try {
        task.result();
    } catch (const std::future_error& e) {
        return e.code() == std::future_errc::no_state;
    }
    return false;
}

} // namespace

TEST(AsyncTask, IdleTask)
{
    Task task(&SlowMachine::run, &Progress::processed);
    EXPECT_TRUE(task.isFinished());
    task.wait();
    EXPECT_TRUE(future_error_no_state(task));
    Progress registry;
    EXPECT_EQ(task.progress(registry, 4), 40u);
}

TEST(AsyncTask, RunsOnItsOwnCopies)
{
    FakePool q({0});
    SlowMachine machine;
    Task task(&SlowMachine::run, &Progress::processed);
    std::weak_ptr<AbstractQuantumProgram> program;
    {
        QProg prog;
        prog << H(q[0]) << X(q[0]);
        program = prog.getImplementationPtr();
        task.start(&machine, prog, Noise{{0.25}});   // the caller's objects go before the run reads them
    }
    // Cannot race: the run is still blocked on go here.
    EXPECT_FALSE(task.isFinished());
    // The local handle is gone, so what keeps the program alive is the task's copy.
    EXPECT_FALSE(program.expired());
    EXPECT_EQ(Noise::alive, 1);
    machine.go.set_value();
    task.result();
    ASSERT_EQ(machine.seen.size(), 1u);
    EXPECT_EQ(machine.seen[0], (std::pair<std::size_t, double>{2, 0.25}));
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(future_error_no_state(task));
    EXPECT_TRUE(program.expired());
    EXPECT_EQ(Noise::alive, 0);
}

TEST(AsyncTask, FailedRunRethrowsOnce)
{
    SlowMachine machine;
    Task task(&SlowMachine::run, &Progress::processed);
    task.start(&machine, QProg(), Noise{});
    // Has to precede wait, which would otherwise block for good on a run that is itself waiting.
    machine.go.set_value();
    task.wait();
    EXPECT_TRUE(task.isFinished());
    EXPECT_THROW(task.result(), std::runtime_error);
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(future_error_no_state(task));
}

TEST(AsyncTask, NewRunStartsAfterThePendingOne)
{
    SlowMachine machine;
    Task task(&SlowMachine::run, &Progress::processed);
    task.start(&machine, QProg(), Noise{{1.0}});
    // The second start blocks this thread until the first run ends, so the go must come from
    // another thread.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        machine.go.set_value();
    });
    // Waits for the first run; the second finds the go already given.
    task.start(&machine, QProg(), Noise{{2.0}});
    releaser.join();
    task.result();
    ASSERT_EQ(machine.seen.size(), 2u);
    EXPECT_EQ(machine.seen[0].second, 1.0);
    EXPECT_EQ(machine.seen[1].second, 2.0);
}

} // namespace Vessan::program_test
