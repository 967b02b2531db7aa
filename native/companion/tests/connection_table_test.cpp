// The order in which open connections make room, at given times.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <vector>

#include "companion/connection_table.hpp"

namespace veltra::companion {
namespace {

using namespace std::chrono_literals;
using Table = BasicConnectionTable<int>;

// What one connection does at a time (in ms): it is accepted (a), begins a
// head (h), is answered and kept (k), or is answered for the last time and
// lingers (l). A connection answered and kept more than once is one that
// polls.
struct Step {
    // An index into the eight ints that order_of_going hands to the table.
    int connection;
    // One of 'a', 'h', 'k' or 'l'.
    char act;
    int at_ms;
};

// One scenario: its steps, the time room is made, and the order the connections are expected to go
// in.
struct Case {
    const char* label;
    std::vector<Step> steps;
    int looked_at_ms;
    std::vector<int> order;  // in which they go, one after the other, then
};

// A connection accepted less than this before the time looked at counts as just accepted in the
// cases below.
constexpr auto grace = 10ms;

Table::Clock::time_point at(int ms) {
    // Each time sits an hour after the clock's epoch, so a time one grace earlier is still after
    // it.
    return Table::Clock::time_point{} + 1h + std::chrono::milliseconds(ms);
}

// Plays the steps, then empties the table as room would be made at the time
// looked at.
std::vector<int> order_of_going(const Case& c) {
    Table table(grace);
    // The table keeps pointers, so the ints live in a fixed array for the whole play.
    std::array<int, 8> connections{0, 1, 2, 3, 4, 5, 6, 7};
    std::map<int, Table::Place> places;
    std::map<int, int> answers;
    for (const auto& step : c.steps) {
        int* connection = &connections.at(static_cast<std::size_t>(step.connection));
        if (step.act == 'a') {
            places.emplace(step.connection, table.add(connection, at(step.at_ms)));
            continue;
        }
        auto& answered = answers[step.connection];
        answered += step.act == 'k' ? 1 : 0;
        // Lingering is always unproven; otherwise the count of 'k' steps so far decides, e.g. 'k'
        // then 'h' gives answered_once, and 'h' with no answer yet gives unproven.
        auto standing = Standing::unproven;
        if (step.act != 'l' && answered > 0) {
            standing = answered == 1 ? Standing::answered_once : Standing::answered_again;
        }
        table.waits_from_now(places.at(step.connection), standing, at(step.at_ms));
    }
    std::vector<int> gone;
    while (table.size() > 0) {
        // Each round asks at the same time and removes the one named, so the list is the full
        // order of going.
        const int going = *table.next_to_go(at(c.looked_at_ms));
        gone.push_back(going);
        table.remove(places.at(going));
    }
    return gone;
}

TEST(CompanionConnectionTable,
     MakesRoomWithTheOldNotInGoodStandingThenTheAnsweredOnceThenThePollingThenTheYoung) {
    // Traced for the second case: 0 is accepted at 0 and 1 at 5, then 0 begins a head at 20; at 40
    // both are old and unproven, and 1 has waited since 5 against 0's 20, so 1 goes first.
    const Case cases[] = {
        {"idle ones by their accept", {{0, 'a', 0}, {1, 'a', 5}, {2, 'a', 20}}, 40, {0, 1, 2}},
        {"a head begun waits from its first byte",
         {{0, 'a', 0}, {1, 'a', 5}, {0, 'h', 20}},
         40,
         {1, 0}},
        {"answered ones after every old one not in good standing, by their last answer",
         {{0, 'a', 0}, {1, 'a', 1}, {2, 'a', 2}, {1, 'k', 3}, {0, 'k', 4}, {2, 'h', 30}},
         50,
         {2, 1, 0}},
        {"one lingering goes by the start of its lingering",
         {{0, 'a', 0}, {0, 'k', 1}, {1, 'a', 2}, {2, 'a', 3}, {0, 'l', 4}},
         50,
         {1, 2, 0}},
        {"just accepted: after the answered ones",
         {{0, 'a', 0}, {0, 'k', 1}, {1, 'a', 100}, {2, 'a', 101}},
         105,
         {0, 1, 2}},
        {"just accepted: after one that began to linger later",
         {{0, 'a', 0}, {0, 'k', 1}, {1, 'a', 100}, {0, 'l', 102}},
         105,
         {0, 1}},
        {"the grace over, it goes by its wait, before one that began to linger later",
         {{0, 'a', 0}, {0, 'k', 1}, {1, 'a', 100}, {0, 'l', 102}},
         110,
         {1, 0}},
        {"the grace over at a change in between, the same",
         {{0, 'a', 0}, {0, 'k', 1}, {2, 'a', 50}, {1, 'a', 100}, {0, 'l', 102}, {2, 'h', 111}},
         112,
         {1, 0, 2}},
        {"of age by its accept, not by its wait",
         {{0, 'a', 0}, {0, 'k', 1}, {1, 'a', 100}, {1, 'h', 108}},
         110,
         {1, 0}},
        {"answered and lingering within its grace: still young",
         {{0, 'a', 0}, {1, 'a', 100}, {1, 'k', 101}, {1, 'l', 102}, {0, 'k', 103}},
         105,
         {0, 1}},
        {"only young ones: the one that has waited longest",
         {{0, 'a', 100}, {1, 'a', 101}, {2, 'a', 102}, {0, 'h', 103}},
         105,
         {1, 2, 0}},
        {"answered twice: after one answered once later",
         {{0, 'a', 0}, {1, 'a', 1}, {0, 'k', 2}, {0, 'k', 3}, {1, 'k', 4}},
         50,
         {1, 0}},
        {"answered once, then answered more than once, each by its last answer",
         {{0, 'a', 0},
          {1, 'a', 1},
          {2, 'a', 2},
          {3, 'a', 3},
          {0, 'k', 4},
          {0, 'k', 5},
          {1, 'k', 6},
          {1, 'k', 7},
          {1, 'k', 8},
          {2, 'k', 9},
          {3, 'k', 10}},
         50,
         {2, 3, 0, 1}},
        {"polling, then a flood answered once since its last answer: the flood goes first",
         {{0, 'a', 0},
          {0, 'k', 1},
          {0, 'h', 1000},
          {0, 'k', 1001},
          {1, 'a', 1002},
          {1, 'k', 1003},
          {2, 'a', 1004},
          {2, 'k', 1005},
          {3, 'a', 1006},
          {3, 'k', 1007}},
         1100,
         {1, 2, 3, 0}},
        {"the next head begun after one answer: still answered once, by its first byte",
         {{0, 'a', 0}, {1, 'a', 1}, {0, 'k', 2}, {1, 'k', 3}, {1, 'k', 4}, {0, 'h', 30}},
         50,
         {0, 1}},
        {"polling: after every old one not in good standing",
         {{0, 'a', 0}, {0, 'k', 1}, {0, 'k', 2}, {1, 'a', 3}, {2, 'a', 4}, {1, 'h', 30}},
         50,
         {2, 1, 0}},
        {"polling, then lingering after its last answer: not in good standing",
         {{0, 'a', 0},
          {0, 'k', 1},
          {0, 'k', 2},
          {1, 'a', 3},
          {1, 'k', 4},
          {2, 'a', 5},
          {0, 'l', 30}},
         50,
         {2, 0, 1}},
        {"just accepted: after the polling ones",
         {{0, 'a', 0}, {0, 'k', 1}, {0, 'k', 2}, {1, 'a', 100}, {2, 'a', 101}},
         105,
         {0, 1, 2}},
    };
    // The label names the failing case in the test output.
    for (const auto& c : cases) {
        EXPECT_EQ(order_of_going(c), c.order) << c.label;
    }
}

}  // namespace
}  // namespace veltra::companion
