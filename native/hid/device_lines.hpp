#pragma once
// Lines of calls, one per device: the calls of one line run one after another
// in the order they came, on threads that `post` provides; calls of other lines
// run beside them. A call that waits for its line waits here, in a queue, and
// holds no thread. Each line holds at most `max_waiting` bounded calls besides
// the one running, so a stalled device keeps its newest calls instead of a
// backlog; a line without calls takes no memory.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace veltra::hid {

class DeviceLines {
  public:
    using Call = std::function<void()>;
    // Starts `call` on a thread that may wait (the blocking pool); runs it in
    // place when no thread is left, as the pool does during shutdown.
    using Post = std::function<void(Call)>;
    // A call that ends later than it returns: its line goes on once `done` has
    // been called (once, from any thread), and no thread is held meanwhile.
    using Done = std::function<void()>;
    using HeldCall = std::function<void(Done done)>;

    DeviceLines(Post post, std::size_t max_waiting);

    enum class Admission { Queued, Full };
    enum class Bound { Bounded, Unbounded };

    // Queues `call` behind the calls of `line`. A full line refuses a bounded
    // call and leaves it untouched; an unbounded one is always queued.
    Admission add(const std::string& line, Call& call, Bound bound = Bound::Bounded);
    // The same for a call that holds its line until it calls `done`.
    Admission add_held(const std::string& line, HeldCall& call, Bound bound = Bound::Bounded);

    // The calls of `line` waiting behind its running one.
    std::size_t waiting(const std::string& line) const;
    // The lines that have a call running or waiting.
    std::size_t busy_lines() const;

  private:
    // One of the two kinds of call; the other is empty.
    struct Entry {
        Call call;
        HeldCall held;
    };
    struct Line {
        std::deque<Entry> waiting;
    };
    struct State {
        Post post;
        std::size_t max_waiting = 0;
        mutable std::mutex mutex;
        // A line is here from its first call until its last one has run.
        std::unordered_map<std::string, Line> lines;
    };

    Admission admit(const std::string& line, Entry& entry, Bound bound);
    static void start_line(const std::shared_ptr<State>& state, const std::string& line,
                           Entry first);
    static void run_line(const std::shared_ptr<State>& state, const std::string& line, Entry first);
    static void go_on_after_held(const std::shared_ptr<State>& state, const std::string& line);
    static std::optional<Entry> next_call(const std::shared_ptr<State>& state,
                                          const std::string& line);

    std::shared_ptr<State> state_;
};

}  // namespace veltra::hid
