/*
 * Answers popup menus, message boxes and choosers from scripted queues in place of a user, and
 * records every request shown. Tests fill the queues and read the records, while the backend calls
 * the show methods, which take the next answer under m_mutex and then answer the UiReply after the
 * lock is released. A message box can instead be held: its reply waits in m_openBoxes, m_boxOpened
 * wakes awaitOpenBox, and answerOpenBox answers the oldest one. clear() empties every queue and
 * record and cancels held boxes outside the lock.
 */
#include "platform/HeadlessResponder.h"

#include <chrono>

namespace plat {

HeadlessResponder& headlessResponder()
{
    // Allocated once and never deleted, so the responder stays usable while other statics are
    // being destroyed.
    static auto* s = new HeadlessResponder;
    return *s;
}

void HeadlessResponder::queueMenuChoice(uint32_t commandId)
{
    std::lock_guard guard(m_mutex);
    m_menuChoices.emplace_back(commandId);
}

void HeadlessResponder::queueMenuChoiceByText(std::string text)
{
    std::lock_guard guard(m_mutex);
    m_menuChoices.emplace_back(std::move(text));
}

std::vector<MenuRequest> HeadlessResponder::menusShown() const
{
    std::lock_guard guard(m_mutex);
    return m_menus;
}

void HeadlessResponder::answerBoxesTitled(std::string title, int result)
{
    std::lock_guard guard(m_mutex);
    m_boxAnswers[std::move(title)] = result;
}

void HeadlessResponder::holdMessageBoxes(bool hold)
{
    std::lock_guard guard(m_mutex);
    m_holdBoxes = hold;
}

bool HeadlessResponder::awaitOpenBox(uint32_t guardMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate is checked before any wait, so a box already open returns true at once; false
    // only when guardMs passes with no unanswered box held.
    return m_boxOpened.wait_for(lock, std::chrono::milliseconds(guardMs), [this] {
        for (const auto& reply : m_openBoxes)
            if (!reply->answered())
                return true;
        return false;
    });
}

bool HeadlessResponder::answerOpenBox(int result)
{
    std::shared_ptr<UiReply<int>> reply;
    {
        std::lock_guard guard(m_mutex);
        // A box whose thread gave up waiting (it was ending) is closed already.
        while (!m_openBoxes.empty() && m_openBoxes.front()->answered())
            m_openBoxes.pop_front();
        if (m_openBoxes.empty())
            return false;
        // The reply is answered after the lock is released, so whatever answering triggers can
        // call back into the responder without blocking on m_mutex.
        reply = m_openBoxes.front();
        m_openBoxes.pop_front();
    }
    reply->answer(result);
    return true;
}

size_t HeadlessResponder::openBoxCount() const
{
    std::lock_guard guard(m_mutex);
    size_t open = 0;
    // Replies answered elsewhere may still sit in the deque until answerOpenBox drops them, so
    // only unanswered ones are counted.
    for (const auto& reply : m_openBoxes)
        open += reply->answered() ? 0 : 1;
    return open;
}

std::vector<MessageBoxRequest> HeadlessResponder::boxesShown() const
{
    std::lock_guard guard(m_mutex);
    return m_boxes;
}

void HeadlessResponder::queueSaveFileAnswer(std::optional<std::string> path)
{
    std::lock_guard guard(m_mutex);
    m_saveAnswers.push_back(std::move(path));
}

void HeadlessResponder::queueFolderAnswer(std::optional<std::string> path)
{
    std::lock_guard guard(m_mutex);
    m_folderAnswers.push_back(std::move(path));
}

void HeadlessResponder::queueColourAnswer(std::optional<ColorRef> colour)
{
    std::lock_guard guard(m_mutex);
    m_colourAnswers.push_back(colour);
}

std::vector<SaveFileRequest> HeadlessResponder::saveFileRequests() const
{
    std::lock_guard guard(m_mutex);
    return m_saveRequests;
}

std::vector<FolderRequest> HeadlessResponder::folderRequests() const
{
    std::lock_guard guard(m_mutex);
    return m_folderRequests;
}

std::vector<ColourRequest> HeadlessResponder::colourRequests() const
{
    std::lock_guard guard(m_mutex);
    return m_colourRequests;
}

void HeadlessResponder::clear()
{
    std::deque<std::shared_ptr<UiReply<int>>> open;
    {
        std::lock_guard guard(m_mutex);
        m_menuChoices.clear();
        m_menus.clear();
        m_boxAnswers.clear();
        m_holdBoxes = false;
        // Held replies are swapped out and cancelled after unlocking, for the same reason
        // answerOpenBox answers outside the lock.
        open.swap(m_openBoxes);
        m_boxes.clear();
        m_saveAnswers.clear();
        m_folderAnswers.clear();
        m_colourAnswers.clear();
        m_saveRequests.clear();
        m_folderRequests.clear();
        m_colourRequests.clear();
    }
    for (auto& reply : open)
        reply->cancel();
}

void HeadlessResponder::showPopupMenu(const MenuRequest& request, const std::shared_ptr<UiReply<uint32_t>>& reply)
{
    // Stays 0, the dismissed answer, when no choice is queued, the item is missing or it is not
    // choosable. Each menu consumes one queued choice even when it matches nothing: queuing
    // "Paste" for a menu where Paste is grayed answers 0 and the choice is gone.
    uint32_t chosen = 0;
    {
        std::lock_guard guard(m_mutex);
        m_menus.push_back(request);
        if (!m_menuChoices.empty()) {
            MenuChoice choice = std::move(m_menuChoices.front());
            m_menuChoices.pop_front();
            const MenuItem* item = std::holds_alternative<uint32_t>(choice)
                                       ? request.menu.findCommand(std::get<uint32_t>(choice))
                                       : request.menu.findText(std::get<std::string>(choice));
            if (item && item->choosable())
                chosen = item->id;
        }
    }
    reply->answer(chosen);
}

void HeadlessResponder::showMessageBox(const MessageBoxRequest& request, const std::shared_ptr<UiReply<int>>& reply)
{
    std::optional<int> answer;
    {
        std::lock_guard guard(m_mutex);
        m_boxes.push_back(request);
        // A title answer wins over holding: with hold on and the title scripted, the box is
        // answered at once and never held.
        auto it = m_boxAnswers.find(request.title);
        if (it != m_boxAnswers.end())
            answer = it->second;
        else if (m_holdBoxes)
            m_openBoxes.push_back(reply);
        else
            answer = reply->cancelValue();
    }
    // A held box has no answer yet; waiters are woken only after the lock is released so they can
    // take it at once.
    if (answer)
        reply->answer(*answer);
    else
        m_boxOpened.notify_all();
}

namespace {

// Removes and returns the first queued answer, or the fallback when the queue is empty; callers
// hold m_mutex.
template <typename T>
T takeFront(std::deque<T>& queue, T fallback)
{
    if (queue.empty())
        return fallback;
    T v = std::move(queue.front());
    queue.pop_front();
    return v;
}

}  // namespace

void HeadlessResponder::showSaveFileChooser(const SaveFileRequest& request,
                                            const std::shared_ptr<UiReply<std::optional<std::string>>>& reply)
{
    std::optional<std::string> answer;
    {
        std::lock_guard guard(m_mutex);
        m_saveRequests.push_back(request);
        // An empty queue gives an empty optional, the cancelled chooser.
        answer = takeFront(m_saveAnswers, std::optional<std::string>());
    }
    reply->answer(answer);
}

void HeadlessResponder::showFolderChooser(const FolderRequest& request,
                                          const std::shared_ptr<UiReply<std::optional<std::string>>>& reply)
{
    std::optional<std::string> answer;
    {
        std::lock_guard guard(m_mutex);
        m_folderRequests.push_back(request);
        answer = takeFront(m_folderAnswers, std::optional<std::string>());
    }
    reply->answer(answer);
}

void HeadlessResponder::showColourChooser(const ColourRequest& request,
                                          const std::shared_ptr<UiReply<std::optional<ColorRef>>>& reply)
{
    std::optional<ColorRef> answer;
    {
        std::lock_guard guard(m_mutex);
        m_colourRequests.push_back(request);
        answer = takeFront(m_colourAnswers, std::optional<ColorRef>());
    }
    reply->answer(answer);
}

}  // namespace plat
