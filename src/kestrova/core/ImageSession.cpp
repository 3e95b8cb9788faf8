/*
 * Reads image addresses, builds requests with the images' time bounds and limits how many
 * downloads run at once. A caller passes a turn to `imageDownloadTask`, then hands the returned
 * task to `turn->start`, which resumes it or queues the turn. The task's completion calls `end`,
 * which frees the slot and resumes queued tasks in order, before `done` gets the bytes. One mutex
 * guards the count, the queue and the turns' own fields.
 */
#include "kestrova/core/ImageSession.h"

#include <utility>
#include <vector>

#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/URLSession.h"

namespace kestrova {

namespace {

// Every image download's turn, under one lock: the completions end turns on the session's
// threads while the main thread takes new ones.
struct Turns {
    std::mutex mutex;
    std::size_t running = 0;
    std::deque<std::shared_ptr<ImageTurn>> waiting;
};

Turns& turns() {
    static Turns* all = new Turns();  // completions may end turns at exit
    return *all;
}

}  // namespace

ImageAddress readImageAddress(const std::string& text) {
    std::optional<platform::URL> url = platform::URL::make(text);
    if (!url || url->host().empty()) return {};
    // Compared in lower case, so that `HTTPS` in an address counts as https.
    const std::string scheme = platform::lowercased(url->scheme());
    if (scheme == "https") return {ImageAddress::Kind::https, std::move(url)};
    if (scheme == "http") return {ImageAddress::Kind::clearText, std::move(url)};
    return {};
}

platform::URLRequest imageRequest(platform::URL url) {
    platform::URLRequest request(std::move(url),
                                 platform::URLRequest::CachePolicy::useProtocolCachePolicy,
                                 kImageLoadIdleSeconds);
    request.timeoutIntervalForResource = kImageLoadDeadlineSeconds;
    return request;
}

std::shared_ptr<platform::URLSessionDataTask> imageDownloadTask(
    platform::URL url, std::shared_ptr<ImageTurn> turn,
    std::function<void(std::optional<platform::Data> bytes, bool failed)> done) {
    return platform::URLSession::shared().dataTask(
        imageRequest(std::move(url)),
        [turn = std::move(turn), done = std::move(done)](
            std::optional<platform::Data> data, std::optional<platform::HTTPURLResponse>,
            std::optional<platform::URLError> error) {
            // Ended before `done` runs, so a slow `done` holds up no waiting download.
            turn->end();
            const bool failed = error.has_value();
            // Bytes that came before an error are dropped: a failed download hands on none.
            done(failed ? std::nullopt : std::move(data), failed);
        });
}

void ImageTurn::start(std::shared_ptr<platform::URLSessionDataTask> task) {
    Turns& all = turns();
    {
        std::lock_guard lock(all.mutex);
        if (over_) return;  // cancelled already
        // Kept even when the turn must wait: `end` resumes a queued turn through this field and
        // skips one without it.
        task_ = task;
        if (all.running >= kImageLoadsAtOnce) {
            all.waiting.push_back(shared_from_this());
            return;
        }
        running_ = true;
        ++all.running;
    }
    // Outside the lock: a task cancelled meanwhile does not start, and its completion ends the
    // turn.
    task->resume();
}

void ImageTurn::end() {
    Turns& all = turns();
    std::vector<std::shared_ptr<platform::URLSessionDataTask>> next;
    {
        std::lock_guard lock(all.mutex);
        if (over_) return;
        over_ = true;
        task_.reset();  // its completion holds this turn
        // This turn took no slot, so lowering the count here would let a seventh download run.
        if (!running_) return;  // cancelled while it waited: skipped when its turn comes
        running_ = false;
        --all.running;
        // One free slot may pass over several entries: with five running and a queue of ended,
        // live, live, the first is dropped, the second starts and the third stays.
        while (all.running < kImageLoadsAtOnce && !all.waiting.empty()) {
            auto waiting = std::move(all.waiting.front());
            all.waiting.pop_front();
            if (waiting->over_ || !waiting->task_) continue;
            waiting->running_ = true;
            ++all.running;
            next.push_back(waiting->task_);
        }
    }
    // `next` holds the tasks, since a turn may end meanwhile and reset its own `task_`.
    for (const auto& task : next) task->resume();
}

std::size_t ImageTurn::runningForTesting() {
    std::lock_guard lock(turns().mutex);
    return turns().running;
}

std::size_t ImageTurn::waitingForTesting() {
    std::lock_guard lock(turns().mutex);
    // Includes turns cancelled while queued, until `end` reaches and drops them.
    return turns().waiting.size();
}

}  // namespace kestrova
