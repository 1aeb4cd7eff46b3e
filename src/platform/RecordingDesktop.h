#pragma once

#include "platform/Desktop.h"

#include <mutex>
#include <string>
#include <vector>

namespace plat {

// A desktop that opens and starts nothing: it keeps every request, in the order they came from all
// threads, and gives the answer it was told to. The default desktop of headless runs and of tests.
class RecordingDesktop final : public Desktop {
public:
    enum class Answer { Accept, Refuse };
    enum class Kind { Open, Start };
    struct Request {
        Kind kind = Kind::Open;
        std::string target;  // the URL or path opened, or the program started
        std::vector<std::string> args;  // a started program's arguments
        bool operator==(const Request&) const = default;
    };
    struct Started {
        std::string path;
        std::vector<std::string> args;
        bool operator==(const Started&) const = default;
    };

    explicit RecordingDesktop(Answer answer = Answer::Accept)
        : m_answer(answer)
    {
    }

    bool openWithDesktop(const std::string& urlOrPath) override;
    bool startProgram(const std::string& path, const std::vector<std::string>& args) override;

    // What later requests are answered; requests are recorded either way.
    void setAnswer(Answer answer);

    // Copies, safe to keep while other threads go on asking.
    std::vector<Request> requests() const;
    std::vector<std::string> opened() const;
    std::vector<Started> started() const;
    void clear();

private:
    bool record(Request request);

    mutable std::mutex m_mutex;
    Answer m_answer;  // guarded by m_mutex
    std::vector<Request> m_requests;  // guarded by m_mutex
};

}  // namespace plat
