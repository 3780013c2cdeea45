/*
 * Keeps callbacks by id and calls them in id order under one lock, so ending a watch waits out a
 * delivery in progress.
 */
#include "session/AnswerWatchers.h"

AnswerWatchers::Watch::~Watch()
{
    const std::lock_guard lock(owner_->mutex_);
    owner_->watchers_.erase(id_);
    owner_->any_.store(!owner_->watchers_.empty());
}

AnswerWatchers::Watch AnswerWatchers::watch(Watcher watcher)
{
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    watchers_.emplace(id, std::move(watcher));
    any_.store(true);
    return Watch(*this, id);
}

void AnswerWatchers::deliver(std::string_view payload, Ipv4 source) const
{
    if (!any_.load())
        return;
    const std::lock_guard lock(mutex_);
    // A watcher that begins or ends a watch here would lock mutex_ twice.
    for (const auto& [id, watcher] : watchers_)
        watcher(payload, source);
}
