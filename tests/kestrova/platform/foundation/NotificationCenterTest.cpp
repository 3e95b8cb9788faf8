/*
 * Checks how NotificationCenter registers observers and delivers posts. Observers come in two
 * forms: an object with a member function, which the center holds weakly, and a block, whose
 * registration lives as long as the returned token. A post runs the matching callbacks on the
 * calling thread before it returns, so the tests record calls in a log and compare its order
 * straight afterwards. The later tests change registrations between posts and from inside
 * callbacks.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kestrova/platform/foundation/FoundationTesting.h"
#include "kestrova/platform/foundation/NotificationCenter.h"

using namespace kestrova::platform;

namespace {

// A type of the test's own to carry in userInfo; the any_cast that takes it out needs exactly this
// type.
struct Rect {
    double x, y, width, height;
};

// An object observer that logs what it is told under its own label.
struct Listener {
    // Keeps a plain pointer to the log, so the log must outlive the listener; the tests declare it
    // first.
    explicit Listener(std::vector<std::string>* log, std::string label)
        : log(log), label(std::move(label)) {}
    void onNote(const Notification& n) { log->push_back(label + ":" + n.name); }
    void onOther(const Notification& n) { log->push_back(label + "/other:" + n.name); }
    std::vector<std::string>* log;
    std::string label;
};

}  // namespace

TEST(NotificationCenterTest, DeliversInRegistrationOrderWithDuplicatesAndOnlyForTheName) {
    NotificationCenter center;
    std::vector<std::string> log;
    auto first = std::make_shared<Listener>(&log, "first");
    auto second = std::make_shared<Listener>(&log, "second");

    center.addObserver(first, &Listener::onNote, "Ping");
    // The token has to be kept in a variable, since dropping it would end the observation before
    // the post.
    auto token =
        center.addObserver("Ping", [&](const Notification&) { log.push_back("block:Ping"); });
    center.addObserver(second, &Listener::onNote, "Ping");
    center.addObserver(first, &Listener::onNote, "Ping");  // a duplicate is kept and told again
    center.addObserver(second, &Listener::onNote, "Pong");

    // Blocks and objects share one order, so the block is told between the two listeners. The
    // "Pong" registration stays silent.
    center.post("Ping");
    EXPECT_EQ(log,
              (std::vector<std::string>{"first:Ping", "block:Ping", "second:Ping", "first:Ping"}));

    log.clear();
    center.post("Unrelated");
    EXPECT_TRUE(log.empty());
}

TEST(NotificationCenterTest, PassesSenderAndUserInfoSynchronouslyOnThePostingThread) {
    NotificationCenter center;
    int sender = 0;
    const void* seenObject = nullptr;
    Rect seenFrame{};
    std::thread::id seenThread;
    // The callback writes plain variables without a lock; this is sound because the test reads
    // them on the posting thread or after join().
    auto token = center.addObserver("Keyboard", [&](const Notification& n) {
        seenObject = n.object;
        // at() throws if the key is missing and any_cast throws if the type differs, so a lost or
        // altered value cannot pass unnoticed.
        seenFrame = std::any_cast<Rect>(n.userInfo.at("frame"));
        seenThread = std::this_thread::get_id();
    });

    std::thread::id postingThread;
    std::thread poster([&] {
        postingThread = std::this_thread::get_id();
        center.post("Keyboard", &sender, {{"frame", Rect{0, 400, 375, 267}}});
        // Delivered before post returns.
        EXPECT_EQ(seenObject, &sender);
    });
    poster.join();

    // The post came from a thread other than the test's own, so delivery on the registering thread
    // would be noticed here.
    EXPECT_EQ(seenThread, postingThread);
    EXPECT_EQ(seenFrame.y, 400);
    EXPECT_EQ(seenFrame.height, 267);
}

TEST(NotificationCenterTest, RemovalByObserverByObserverAndNameAndByToken) {
    NotificationCenter center;
    std::vector<std::string> log;
    auto listener = std::make_shared<Listener>(&log, "L");
    center.addObserver(listener, &Listener::onNote, "A");
    center.addObserver(listener, &Listener::onNote, "A");
    center.addObserver(listener, &Listener::onOther, "B");
    auto token = center.addObserver("A", [&](const Notification&) { log.push_back("token:A"); });
    // Clears the log first and returns a copy, so that each expectation sees one round of posts.
    auto postBoth = [&] {
        log.clear();
        center.post("A");
        center.post("B");
        return log;
    };

    // The raw address is enough to identify the observer.
    center.removeObserver(listener.get(), "A");  // both registrations for "A", not the one for "B"
    EXPECT_EQ(postBoth(), (std::vector<std::string>{"token:A", "L/other:B"}));

    center.removeObserver(token);
    EXPECT_EQ(postBoth(), (std::vector<std::string>{"L/other:B"}));

    // Registers "A" again so that the removal without a name has two names to clear, "A" and "B".
    center.addObserver(listener, &Listener::onNote, "A");
    center.removeObserver(listener.get());  // every name
    EXPECT_TRUE(postBoth().empty());
    // The registrations are really gone, not merely passed over during delivery.
    EXPECT_EQ(observerCountForTesting(center), 0u);
}

TEST(NotificationCenterTest, GoneObserversAreSkippedAndDropped) {
    NotificationCenter center;
    std::vector<std::string> log;
    auto kept = std::make_shared<Listener>(&log, "kept");
    auto gone = std::make_shared<Listener>(&log, "gone");
    center.addObserver(gone, &Listener::onNote, "N");
    center.addObserver(kept, &Listener::onNote, "N");
    auto token =
        center.addObserver("N", [&](const Notification&) { log.push_back("dropped token"); });
    EXPECT_EQ(observerCountForTesting(center), 3u);

    // This was the sole owner, so the listener is destroyed here while its registration is still
    // in the center.
    gone.reset();   // the center held it weakly
    token.reset();  // dropping the token ends the observation
    center.post("N");

    EXPECT_EQ(log, (std::vector<std::string>{"kept:N"}));
    // By the end of the post the two dead registrations are dropped, which takes the count from 3
    // to 1.
    EXPECT_EQ(observerCountForTesting(center), 1u);
}

TEST(NotificationCenterTest, ObserversMayChangeRegistrationsAndPostWhileBeingTold) {
    NotificationCenter center;
    std::vector<std::string> log;
    // Declared ahead of the callbacks, which capture them by reference and use them after they
    // have been assigned.
    std::shared_ptr<NotificationObserverToken> removedByFirst, addedDuringPost, selfDropping;
    bool postedNested = false;

    auto first = center.addObserver("N", [&](const Notification&) {
        log.push_back("first");
        // In the first round this removes an observer whose turn has not come, and it must then
        // not be told. In the second round the token is already removed and the call has no
        // effect.
        center.removeObserver(removedByFirst);
        // Without this check the second round would assign a new token over the old one, ending
        // the registration that is due to log "late".
        if (!addedDuringPost) {
            addedDuringPost =
                center.addObserver("N", [&](const Notification&) { log.push_back("late"); });
        }
        // Limits the nested post to the first round, so "nested" is absent from the second log.
        if (!postedNested) {
            postedNested = true;
            center.post("Nested");
        }
    });
    removedByFirst =
        center.addObserver("N", [&](const Notification&) { log.push_back("removed"); });
    // Drops its own registration while running: its captures must stay valid to the end.
    auto text = std::make_shared<std::string>("self");
    // text is captured by value. After the reset below, the closure holds the last reference, so
    // destroying the closure while it runs would leave *text dangling.
    selfDropping = center.addObserver("N", [&log, &selfDropping, text](const Notification&) {
        selfDropping.reset();
        log.push_back(*text);
    });
    auto nested =
        center.addObserver("Nested", [&](const Notification&) { log.push_back("nested"); });
    text.reset();

    center.post("N");
    // The nested post is delivered in full before the outer one goes on, hence "nested" before
    // "self". The observer added during the round is not told until the next post.
    EXPECT_EQ(log, (std::vector<std::string>{"first", "nested", "self"}));

    log.clear();
    center.post("N");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "late"}));
}

TEST(NotificationCenterTest, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    // This center outlives the test, hence the name of its own. The token is declared after calls
    // and so destroyed before it, which ends the observation while the captured reference is still
    // valid.
    auto token = NotificationCenter::defaultCenter().addObserver(
        "NotificationCenterTest.Default", [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("NotificationCenterTest.Default");
    EXPECT_EQ(calls, 1);
}
