#pragma once

#include "platform/UiReply.h"
#include "platform/UiRequests.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plat {

// What the headless backend answers in place of a user: popup menus, message boxes and choosers answered by
// script, and a record of everything that was shown (tests read it; the headless host reports it). Without a
// script a menu is dismissed (0), a box gives its cancel result and a chooser is cancelled. Any thread.
class HeadlessResponder {
public:
    // --- popup menus: the next menus are answered in order ---
    void queueMenuChoice(uint32_t commandId);
    // By the item's text; a grayed or missing item answers 0, as a click on it chooses nothing.
    void queueMenuChoiceByText(std::string text);
    std::vector<MenuRequest> menusShown() const;

    // --- message boxes ---
    // Boxes with this title answer `result` (every one of them, until cleared).
    void answerBoxesTitled(std::string title, int result);
    // While holding, boxes without a scripted answer stay open until answerOpenBox: a test can watch the asking
    // thread wait.
    void holdMessageBoxes(bool hold);
    // Waits (real time, a guard against a hang) until a box is open; false after `guardMs`.
    bool awaitOpenBox(uint32_t guardMs);
    // Answers the oldest open box; false when none is open.
    bool answerOpenBox(int result);
    size_t openBoxCount() const;
    std::vector<MessageBoxRequest> boxesShown() const;

    // --- choosers: the next requests are answered in order ---
    void queueSaveFileAnswer(std::optional<std::string> path);
    void queueFolderAnswer(std::optional<std::string> path);
    void queueColourAnswer(std::optional<ColorRef> colour);
    std::vector<SaveFileRequest> saveFileRequests() const;
    std::vector<FolderRequest> folderRequests() const;
    std::vector<ColourRequest> colourRequests() const;

    // Forgets scripts, records and held boxes (held boxes are cancelled).
    void clear();

    // The backend's side.
    void showPopupMenu(const MenuRequest& request, const std::shared_ptr<UiReply<uint32_t>>& reply);
    void showMessageBox(const MessageBoxRequest& request, const std::shared_ptr<UiReply<int>>& reply);
    void showSaveFileChooser(const SaveFileRequest& request,
                             const std::shared_ptr<UiReply<std::optional<std::string>>>& reply);
    void showFolderChooser(const FolderRequest& request,
                           const std::shared_ptr<UiReply<std::optional<std::string>>>& reply);
    void showColourChooser(const ColourRequest& request, const std::shared_ptr<UiReply<std::optional<ColorRef>>>& reply);

private:
    using MenuChoice = std::variant<uint32_t, std::string>;

    mutable std::mutex m_mutex;
    std::condition_variable m_boxOpened;
    std::deque<MenuChoice> m_menuChoices;                          // guarded by m_mutex
    std::vector<MenuRequest> m_menus;                              // guarded by m_mutex
    std::map<std::string, int> m_boxAnswers;                       // guarded by m_mutex
    bool m_holdBoxes = false;                                      // guarded by m_mutex
    std::deque<std::shared_ptr<UiReply<int>>> m_openBoxes;         // guarded by m_mutex
    std::vector<MessageBoxRequest> m_boxes;                        // guarded by m_mutex
    std::deque<std::optional<std::string>> m_saveAnswers;          // guarded by m_mutex
    std::deque<std::optional<std::string>> m_folderAnswers;        // guarded by m_mutex
    std::deque<std::optional<ColorRef>> m_colourAnswers;           // guarded by m_mutex
    std::vector<SaveFileRequest> m_saveRequests;                   // guarded by m_mutex
    std::vector<FolderRequest> m_folderRequests;                   // guarded by m_mutex
    std::vector<ColourRequest> m_colourRequests;                   // guarded by m_mutex
};

// The responder of the headless backend, one per process.
HeadlessResponder& headlessResponder();

}  // namespace plat
