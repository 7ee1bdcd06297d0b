#pragma once
// A machine's background run: the run and progress member functions the
// machine binds, and the future of the run in progress.
#include <chrono>
#include <cstddef>
#include <future>
#include <utility>

#include "Core/Foundation/RunContext.h"

namespace Vessan {

template <typename RunFn>
struct AsyncRunTraits;

// RunFn: void (Machine::*)(Program&, const Noise&).
template <typename Machine, typename Program, typename Noise>
struct AsyncRunTraits<void (Machine::*)(Program&, const Noise&)>
{
    using MachineType = Machine;
    using ProgramType = Program;
    using NoiseType = Noise;
};

template <typename RunFn, typename ProgressFn>
class BaseAsyncTask
{
    using Traits = AsyncRunTraits<RunFn>;

public:
    BaseAsyncTask(RunFn run, ProgressFn progress) : m_run(run), m_progress(progress) {}
    BaseAsyncTask(const BaseAsyncTask&) = delete;
    BaseAsyncTask& operator=(const BaseAsyncTask&) = delete;
    // Waits for a run still going.
    virtual ~BaseAsyncTask() = default;

    // Blocks until a run whose result was not taken has ended.
    virtual void wait()
    {
        if (m_future.valid())
            m_future.wait();
    }

    // True without a run, once the run has ended, or after its result was taken.
    virtual bool isFinished()
    {
        if (!m_future.valid())
            return true;
        return m_future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    // Waits, rethrows the run's exception, and leaves the task without a run;
    // without a run it throws std::future_error (no state).
    virtual void result() { m_future.get(); }

    // Starts the machine's run on another thread after any earlier run has
    // ended. The task runs on its own copies of the program handle (sharing the
    // program) and of the noise model, so the caller's may go away meanwhile.
    void start(typename Traits::MachineType* machine, const typename Traits::ProgramType& prog,
               const typename Traits::NoiseType& noise)
    {
        wait();
        using Program = typename Traits::ProgramType;
        using Noise = typename Traits::NoiseType;
        // The task works for the caller's run: its location lines show through the run's mask.
        m_future = std::async(std::launch::async, [machine, run = m_run, prog = Program(prog), noise = Noise(noise),
                                                   context = currentRunContext()]() mutable {
            const RunContextScope current(context);
            (machine->*run)(prog, noise);
        });
    }

    // The processed-gate count of an execution, read from the progress registry.
    template <typename Registry>
    std::size_t progress(Registry& registry, std::size_t exec_id) const
    {
        return (registry.*m_progress)(exec_id);
    }

    RunFn getRunFunction() const { return m_run; }
    ProgressFn getProgressFunction() const { return m_progress; }

protected:
    RunFn m_run;
    ProgressFn m_progress;
    std::future<void> m_future;
};

template <typename RunFn, typename ProgressFn>
class AsyncTask : public BaseAsyncTask<RunFn, ProgressFn>
{
public:
    using BaseAsyncTask<RunFn, ProgressFn>::BaseAsyncTask;
};

} // namespace Vessan
