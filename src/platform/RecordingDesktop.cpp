/*
 * Records each open or start request under one mutex and answers with the configured Answer.
 * opened() and started() filter a snapshot taken by requests(), so the lock is not held while
 * filtering.
 */
#include "platform/RecordingDesktop.h"

namespace plat {

bool RecordingDesktop::openWithDesktop(const std::string& urlOrPath)
{
    return record({Kind::Open, urlOrPath, {}});
}

bool RecordingDesktop::startProgram(const std::string& path, const std::vector<std::string>& args)
{
    return record({Kind::Start, path, args});
}

bool RecordingDesktop::record(Request request)
{
    std::lock_guard guard(m_mutex);
    m_requests.push_back(std::move(request));
    // The request is stored before the answer is read, so refused requests still appear in
    // requests().
    return m_answer == Answer::Accept;
}

void RecordingDesktop::setAnswer(Answer answer)
{
    std::lock_guard guard(m_mutex);
    m_answer = answer;
}

std::vector<RecordingDesktop::Request> RecordingDesktop::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

std::vector<std::string> RecordingDesktop::opened() const
{
    std::vector<std::string> out;
    for (const Request& r : requests())
        if (r.kind == Kind::Open)
            out.push_back(r.target);
    return out;
}

std::vector<RecordingDesktop::Started> RecordingDesktop::started() const
{
    std::vector<Started> out;
    for (const Request& r : requests())
        if (r.kind == Kind::Start)
            out.push_back({r.target, r.args});
    return out;
}

void RecordingDesktop::clear()
{
    std::lock_guard guard(m_mutex);
    m_requests.clear();
}

}  // namespace plat
